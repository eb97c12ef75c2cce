/*
 * Runs real copies into crates in a temporary library and checks the resulting files, their order
 * and the progress records. Most tests go through add(), which collects the sources and copies
 * them in one import; those that need their own clock call collect_sources and copy_files
 * themselves. Progress sinks are called while the copy is running, so tests also use them to step
 * in midway, with a reorder or a cancel. Time comes from a fake clock, which makes the number of
 * records predictable.
 */
#include "folder_import/copy_files.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "folder_fixture.hpp"
#include "folder_import/cancel.hpp"
#include "library/order_file.hpp"
#include "library/tracks.hpp"

namespace corvalane::folder_import::testing {
namespace {

using Names = std::vector<std::string>;

class CopyTest : public FolderImportTest {
 protected:
  // Lists the tracks on disk, then puts them in the crate's saved order, so a comparison covers
  // both presence and position.
  Names tracks_in(const fs::path& folder) {
    auto names = library::crate_track_files(folder);
    EXPECT_TRUE(names.ok());
    return library::ordered_tracks(folder, names.ok() ? *names : Names{});
  }
  Result<std::size_t> add(const std::string& crate_name, const std::vector<std::string>& paths,
                          const ProgressSink& sink = nullptr) {
    // A clock that moves a second per look: every copied file sends a record.
    ImportEnvironment environment;
    // The lambda owns its time point and must be mutable to advance it; each add() starts again
    // from the clock's zero.
    environment.clock = [tick = std::chrono::steady_clock::time_point{}]() mutable {
      return tick += std::chrono::seconds(1);
    };
    return add_to_existing_crate(paths, root_, crate_name, "folder-test", sink ? sink : recorder(), environment);
  }
};

TEST_F(CopyTest, NamesStayUniqueInAnyLetterCase) {
  const fs::path house = crate("House");
  corvalane::testing::write_file(house / "intro.mp3", "old");
  source("one/Intro.mp3");
  source("two/Intro.mp3");
  source("three/INTRO.MP3");
  source("set.01.flac");
  const auto copied = add("House", {(sources_ / "one/Intro.mp3").string(), (sources_ / "two/Intro.mp3").string(),
                                    (sources_ / "three/INTRO.MP3").string(), (sources_ / "set.01.flac").string()});
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(*copied, 4u);
  EXPECT_EQ(read(house / "intro.mp3"), "old");
  // Each new name is compared without case against those already there: Intro.mp3 meets intro.mp3
  // and becomes (2), the next becomes (3), and INTRO.MP3 becomes (4) while keeping its own
  // capitals. The number goes before the last extension.
  EXPECT_EQ(tracks_in(house), (Names{"intro.mp3", "Intro (2).mp3", "Intro (3).mp3", "INTRO (4).MP3", "set.01.flac"}));
  // A leading dot starts a name, not an extension, and only the last dot splits.
  EXPECT_EQ(split_extension(".mp3"), (std::pair<std::string, std::string>{".mp3", ""}));
  EXPECT_EQ(split_extension("set.01.flac"), (std::pair<std::string, std::string>{"set.01", ".flac"}));
}

TEST_F(CopyTest, NewFilesFollowTheSavedOrder) {
  const fs::path crate_folder = crate("Warmup");
  corvalane::testing::write_file(crate_folder / "a.mp3", "a");
  corvalane::testing::write_file(crate_folder / "b.mp3", "b");
  ASSERT_TRUE(library::write_order_file(crate_folder, {"b.mp3", "a.mp3"}).ok());
  source("new.mp3");
  ASSERT_TRUE(add("Warmup", {(sources_ / "new.mp3").string()}).ok());
  // Compares the file's exact text, so a change in indentation or in the closing newline fails
  // here too.
  EXPECT_EQ(read(crate_folder / ".corvalane-order.json"), "[\n  \"b.mp3\",\n  \"a.mp3\",\n  \"new.mp3\"\n]");
}

// The fault: the order was read before the copy and written after it without
// the library lock, so a reorder made while a long import ran was lost.
TEST_F(CopyTest, AReorderMadeDuringTheImportIsKept) {
  const fs::path crate_folder = crate("Warmup");
  corvalane::testing::write_file(crate_folder / "a.mp3", "a");
  corvalane::testing::write_file(crate_folder / "b.mp3", "b");
  for (const char* name : {"x1.mp3", "x2.mp3", "x3.mp3"}) source(std::string("Set/") + name);
  bool reordered = false;
  const auto copied = add("Warmup", {(sources_ / "Set").string()}, [&](const ImportProgress& record) {
    // The user drags the first new track to the top while the others copy.
    if (!reordered && record.received > 0 && record.state == "downloading") {
      // Set before the call so that later records do not reorder again. A received count above
      // zero means x1.mp3 has been copied and can be named in the new order.
      reordered = true;
      const auto saved = library::reorder_tracks("Warmup", {"x1.mp3", "b.mp3", "a.mp3"});
      EXPECT_TRUE(saved.ok()) << saved.error();
    }
  });
  ASSERT_TRUE(copied.ok()) << copied.error();
  ASSERT_TRUE(reordered);
  // x2 and x3 were not in the order saved midway, so they follow it in the order they were copied.
  EXPECT_EQ(tracks_in(crate_folder), (Names{"x1.mp3", "b.mp3", "a.mp3", "x2.mp3", "x3.mp3"}));
}

// The fault: a copy opened its destination by name, so a link planted there
// made the import write through it, outside the library.
TEST_F(CopyTest, ALinkPlantedUnderTheDestinationNameIsNotWrittenThrough) {
  const fs::path house = crate("House");
  const fs::path outside = home_ / "outside.mp3";
  fs::create_symlink(outside, house / "Intro.mp3");  // dangling: not a track, not a taken name
  source("Intro.mp3");
  ASSERT_TRUE(add("House", {(sources_ / "Intro.mp3").string()}).ok());
  // exists() follows links, so it would be true if the copy had created the link's target. The
  // next check looks at the link itself, which must not have been replaced either.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(house / "Intro.mp3"));
  EXPECT_EQ(read(house / "Intro (2).mp3"), std::string(100, 'x'));
}

// The fault: a copy cut short (here by the file-size limit) left a short
// track in the crate.
TEST_F(CopyTest, ACopyCutShortLeavesNoTrackAndNoTemporaryFile) {
  const fs::path house = crate("House");
  source("big.mp3", 3 << 20);
  source("small.mp3", 10);
  // The limit applies to a whole process, and an unprivileged one cannot raise its hard limit
  // again, so the import runs in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG
    // The limit is 1 MiB: small.mp3 with 10 bytes fits, big.mp3 with 3 MiB fails partway.
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // small.mp3 comes first, so the empty crate checked at the end also shows that a finished copy
    // is removed when a later one fails.
    const auto copied = add("House", {(sources_ / "small.mp3").string(), (sources_ / "big.mp3").string()},
                            [](const ImportProgress&) {});
    // A failed expectation in the child would not reach the parent's results, so the verdict
    // travels as the exit status. Leaving through _exit skips destructors and exit handlers, which
    // belong to the parent.
    const bool expected = !copied.ok() && copied.error() == "Couldn't copy big.mp3: File too large (os error 27)";
    ::_exit(expected ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Tells a normal exit from death by a signal, for which the exit status would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy did not fail with the file-size text";
  EXPECT_TRUE(entries(house).empty()) << *entries(house).begin();
}

TEST_F(CopyTest, RecordsAreSpacedOutAndTheLastOneIsDone) {
  const fs::path house = crate("House");
  for (int i = 0; i < 10; ++i) source("Set/" + std::to_string(i) + ".mp3", 1000);
  // Each look at the clock moves it on 70 ms: a record is due every third file.
  auto now = std::chrono::steady_clock::time_point{};
  auto fake = [&now] { return now += std::chrono::milliseconds(70); };
  auto sources = collect_sources({(sources_ / "Set").string()}, root_);
  ASSERT_TRUE(sources.ok());
  ASSERT_TRUE(copy_files(*sources, house, "House", "folder-x", recorder(), fake).ok());
  std::vector<std::uint64_t> received;
  for (const auto& record : records_) received.push_back(record.received);
  // The first record comes before any copying. After it, two files add 140 ms, which is too soon,
  // and the third makes 210 ms, which is due. The tenth file is reported by the closing record,
  // although only one look has passed since 9000.
  EXPECT_EQ(received, (std::vector<std::uint64_t>{0, 3000, 6000, 9000, 10000}));
  EXPECT_EQ(records_.back().state, "done");
  EXPECT_EQ(records_.front().total_bytes, 10000u);
}

TEST_F(CopyTest, OnlyEmptyFilesCountAsOneByte) {
  const fs::path house = crate("House");
  source("Set/a.mp3", 0);
  source("Set/b.mp3", 0);
  ASSERT_TRUE(add("House", {(sources_ / "Set").string()}).ok());
  // One record at the start, one for each of the two files and one at the end. The total is raised
  // from 0 to 1, so it can be divided by, and the last record reaches it.
  ASSERT_EQ(records_.size(), 4u);
  EXPECT_EQ(records_[0].total_bytes, 1u);
  EXPECT_EQ(records_[0].received, 0u);
  EXPECT_EQ(records_.back().state, "done");
  EXPECT_EQ(records_.back().received, 1u);
  EXPECT_EQ(records_.back().total_bytes, 1u);
}

TEST_F(CopyTest, CancelledAtTheThirdFileRemovesWhatItCopied) {
  const fs::path house = crate("House");
  corvalane::testing::write_file(house / "mine.mp3", "kept");
  for (int i = 0; i < 10; ++i) source("Set/" + std::to_string(i) + ".mp3", 1000);
  auto tick = std::chrono::steady_clock::time_point{};
  auto sources = collect_sources({(sources_ / "Set").string()}, root_);
  ASSERT_TRUE(sources.ok());
  const auto copied = copy_files(
      *sources, house, "House", "folder-cancel",
      [&](const ImportProgress& record) {
        // The equality works only because the clock moves a second per look, so each file sends a
        // record and 3000 is not skipped.
        if (record.received == 3000) (void)cancel_folder_import("folder-cancel");
      },
      [&tick] { return tick += std::chrono::seconds(1); });
  // Takes the id out of the shared set before the assertions, which could end the test early and
  // leave it there.
  cancelled().erase("folder-cancel");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), "cancelled");
  // The three copied files are gone, while the track that was there before the import stays.
  EXPECT_EQ(entries(house), (std::set<std::string>{"mine.mp3"}));
}

}  // namespace
}  // namespace corvalane::folder_import::testing
