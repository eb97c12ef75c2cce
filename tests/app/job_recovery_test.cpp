/*
 * Checks what happens to saved import jobs when the program starts after being interrupted. The
 * first test runs the repair on lists in memory; the LoadAtStart tests run the whole load against
 * a job file in a temporary home. These cover when the file is rewritten, left alone, copied aside
 * or moved, and that a load which cannot read or save still returns a list. The small builders at
 * the top give items and jobs with known filler, so a field changed by mistake shows.
 */
#include "app/job_recovery.hpp"
#include "online_import/job_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>

#include "support/temp_home.hpp"

namespace corvalane {
namespace {

using online_import::ImportItem;
using online_import::ImportJob;

// The eta of 7, the file name and the error are filled in even for a pending item, so that a
// repair which cleared them would be noticed.
ImportItem item(const char* status, float progress) {
  return ImportItem{"id", "t", "u", std::nullopt, status, progress, 7, std::string("f.mp3"), std::string("e")};
}

// The message "before" marks a job that recovery has not touched.
ImportJob job(const char* status, std::vector<ImportItem> items) {
  return ImportJob{1, "s", "t", "c", status, "before", 1, std::move(items)};
}

// A job that was queued, processing or downloading becomes paused with a new message; the other
// statuses stay. "Queued" with a capital is not a known status and is left as it is.
TEST(JobRecovery, InterruptedJobsPauseAndTheirRunningItemsStartOver) {
  const struct {
    const char* job_status;
    const char* expected_status;
    bool message_changes;
  } cases[] = {
      {"queued", "paused", true},    {"processing", "paused", true},  {"downloading", "paused", true},
      {"paused", "paused", false},   {"canceled", "canceled", false}, {"complete", "complete", false},
      {"partial", "partial", false}, {"Queued", "Queued", false},
  };
  for (const auto& c : cases) {
    // The same five items go into each job, so the table also covers running items inside a job
    // that was not interrupted.
    std::vector<ImportJob> jobs{job(c.job_status, {item("pending", 0), item("downloading", 55), item("processing", 3),
                                                   item("complete", 100), item("failed", 12)})};
    recover_interrupted_jobs(jobs);
    const ImportJob& got = jobs[0];
    EXPECT_EQ(got.status, c.expected_status) << c.job_status;
    EXPECT_EQ(got.message, c.message_changes ? kInterruptedMessage : "before") << c.job_status;
    // Null stands for no change: in a paused or finished job even a downloading item keeps its
    // status and its 55 percent.
    const char* running = c.message_changes ? "pending" : nullptr;
    EXPECT_EQ(got.items[1].status, running ? running : "downloading");
    // An interrupted download goes from 55 back to 0, as it starts over.
    EXPECT_EQ(got.items[1].progress, running ? 0.0f : 55.0f);
    EXPECT_EQ(got.items[2].status, running ? running : "processing");
    // What an interrupted item keeps.
    EXPECT_EQ(got.items[1].eta_seconds, 7u);
    EXPECT_EQ(got.items[1].file, "f.mp3");
    EXPECT_EQ(got.items[1].error, "e");
    // Whole items are compared here, so no field of a pending, complete or failed item may change.
    EXPECT_EQ(got.items[0], item("pending", 0));
    EXPECT_EQ(got.items[3], item("complete", 100));
    EXPECT_EQ(got.items[4], item("failed", 12));
  }
  EXPECT_EQ(std::string(kInterruptedMessage).size(), 42u);
}

class LoadAtStart : public ::testing::Test {
 protected:
  // A new home for each test, since the framework builds the fixture anew; files of one test don't
  // reach the next.
  testing::TempHome home;
  std::filesystem::path job_file() const { return home.library() / ".corvalane-import-jobs.json"; }
  // Access and modification time, in seconds since 1970. long_ago() gives the same instant in the
  // file clock, whose epoch may differ from the system clock's.
  static constexpr utimbuf kLongAgo{1000000000, 1000000000};
  static std::filesystem::file_time_type long_ago() {
    return std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(1000000000));
  }
};

TEST_F(LoadAtStart, RepairsAndRewritesTheFile) {
  std::filesystem::create_directories(home.library());
  testing::write_file(job_file(), online_import::job_list_text({job("queued", {item("downloading", 40)})}));
  const auto jobs = load_jobs_at_start();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].status, "paused");
  // The file must hold exactly the list that was returned, so the repair has reached the disk as
  // well as memory.
  EXPECT_EQ(testing::read_file(job_file()), online_import::job_list_text(jobs));
}

TEST_F(LoadAtStart, AFileWithNothingToRepairIsNotRewrittenAndAMissingFileStaysMissing) {
  // With no job file the load gives an empty list and must not leave an empty file behind.
  EXPECT_TRUE(load_jobs_at_start().empty());
  EXPECT_FALSE(std::filesystem::exists(job_file()));
  // The spacing around the brackets would show a rewrite in another layout; the old file time
  // shows even a rewrite with the same bytes.
  const std::string finished = R"( [{"id":1,"source_url":"s","title":"t","crate_name":"c","status":"complete",
    "message":"m","created_at":1,"items":[]}] )";
  for (const std::string& text : {std::string(" [ ] "), finished}) {
    testing::write_file(job_file(), text);
    ASSERT_EQ(::utime(job_file().c_str(), &kLongAgo), 0);
    EXPECT_EQ(load_jobs_at_start().size(), text == finished ? 1U : 0U);
    EXPECT_EQ(testing::read_file(job_file()), text);
    EXPECT_EQ(std::filesystem::last_write_time(job_file()), long_ago()) << "not even rewritten as it was";
  }
}

TEST_F(LoadAtStart, AFileThatDoesNotParseIsKeptAndCopiedAsideOnce) {
  // Valid JSON, but the job lacks most of its fields, so the list as a whole cannot be read.
  const std::string bad = R"([{"id":1,"status":"queued"}])";
  testing::write_file(job_file(), bad);
  EXPECT_TRUE(load_jobs_at_start().empty());
  // The second load meets the same bad bytes and must recognise the copy it already has, instead
  // of adding a ".2".
  EXPECT_TRUE(load_jobs_at_start().empty());
  EXPECT_EQ(testing::read_file(job_file()), bad);
  const auto copy = home.library() / ".corvalane-import-jobs.json.unreadable";
  EXPECT_EQ(testing::read_file(copy), bad);
  EXPECT_FALSE(std::filesystem::exists(home.library() / ".corvalane-import-jobs.json.unreadable.2"));

  // A different bad file later is kept beside the first copy.
  testing::write_file(job_file(), "[");
  EXPECT_TRUE(load_jobs_at_start().empty());
  EXPECT_EQ(testing::read_file(copy), bad);
  // The new content differs from the first copy, so it gets the next number and the older copy is
  // not overwritten.
  EXPECT_EQ(testing::read_file(home.library() / ".corvalane-import-jobs.json.unreadable.2"), "[");
}

TEST_F(LoadAtStart, AFailedRewriteKeepsTheFileAndTheRepairedListInMemory) {
  const std::string before = online_import::job_list_text({job("downloading", {item("downloading", 40)})});
  testing::write_file(job_file(), before);
  // A file size limit fails the write part way, as a full disk would, even for root.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Just the soft limit is lowered. The hard limit stays, so the process may raise it again
  // afterwards without privileges.
  small.rlim_cur = 16;
  // By default SIGXFSZ ends the process. With it ignored, the write past the limit fails with
  // EFBIG, which the code under test can handle.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so it spans this one call and is lifted before the
  // checks.
  const auto jobs = load_jobs_at_start();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].status, "paused");
  // Memory and disk differ on purpose here: the returned job is paused, while the file still says
  // downloading.
  EXPECT_EQ(testing::read_file(job_file()), before);
  // Beside the job file only the library's lock file may stand.
  for (const auto& entry : std::filesystem::directory_iterator(home.library())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "no temporary file left: " << entry.path();
  }
}

TEST_F(LoadAtStart, ALinkInPlaceOfTheJobFileIsNotReadThrough) {
  const auto outside = home.path() / "passwd";
  const std::string queued = online_import::job_list_text({job("queued", {})});
  // The second text is a valid list with a queued job. If the link were followed, the job would be
  // returned and repaired, so this case catches what the unparsable text alone could not.
  for (const std::string& content : {std::string("root:x:0:0:root:/root:/bin/bash\n"), queued}) {
    testing::write_file(outside, content);
    std::filesystem::create_directories(home.library());
    // Clears the link left by the previous round, because create_symlink fails on an existing
    // name. Removing a link leaves its target in place.
    std::filesystem::remove(job_file());
    std::filesystem::create_symlink(outside, job_file());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load_jobs_at_start().empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[import] the import job list is a symbolic link and was not read; the next change of a job replaces "
              "the link\n");
    EXPECT_EQ(testing::read_file(outside), content);
    EXPECT_TRUE(std::filesystem::is_symlink(job_file()));
    // The link's target must not be copied into the library as an unreadable job list either.
    EXPECT_FALSE(std::filesystem::exists(home.library() / ".corvalane-import-jobs.json.unreadable"));
  }
}

TEST_F(LoadAtStart, AJobFileOver64MiBIsSetAsideUnread) {
  std::filesystem::create_directories(home.library());
  testing::write_file(job_file(), "[");
  // One byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(job_file(), online_import::kJobFileLimit + 1);  // sparse: costs no disk
  struct stat before {};
  // The inode is noted before the load: a rename keeps it, while a copy would get a new one.
  ASSERT_EQ(::stat(job_file().c_str(), &before), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(load_jobs_at_start().empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[import] the import job list is larger than 64 MiB; set it aside unread as "
            ".corvalane-import-jobs.json.unreadable\n");
  EXPECT_FALSE(std::filesystem::exists(job_file()));
  struct stat aside {};
  ASSERT_EQ(::stat((home.library() / ".corvalane-import-jobs.json.unreadable").c_str(), &aside), 0);
  EXPECT_EQ(aside.st_ino, before.st_ino) << "moved, not copied";
  EXPECT_EQ(static_cast<std::uint64_t>(aside.st_size), online_import::kJobFileLimit + 1);
}

TEST_F(LoadAtStart, ARootThatCannotBeMadeGivesAnEmptyList) {
  std::filesystem::create_directories(home.path() / "Music");
  // A regular file stands at the library's path, so no folder can be made there. The load must
  // still return an empty list rather than throw.
  testing::write_file(home.library(), "a file where the root should be");
  EXPECT_TRUE(load_jobs_at_start().empty());
}

}  // namespace
}  // namespace corvalane
