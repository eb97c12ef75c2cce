/*
 * Exercises start_import through a fixture that holds an application state, an app handle with
 * adjustable free space and a job already marked as downloading. Requests are judged by their
 * result, the in-memory job list and the job file, so a refusal that leaves a trace shows up. The
 * remaining tests pin the byte estimate and the reader that turns page JSON into an
 * ImportSelection.
 */
#include "online_import/job_commands.hpp"
#include "online_import/job_file.hpp"

#include <gtest/gtest.h>

#include "online_import/import_queue.hpp"
#include "online_import/online_fixture.hpp"

namespace corvalane::online_import {
namespace {

using testing::TempHome;

constexpr char kLink[] = "https://soundcloud.com/crew/sets/night";
const ImportSelection kTrack{"s1", "One", "https://soundcloud.com/crew/one", 61.9};

// The id doubles as created_at, the same pairing start_import gives its new jobs, and the one
// pending item reuses the job's link.
ImportJob job_with(std::uint64_t id, const std::string& url, const std::string& crate, const std::string& status) {
  return ImportJob{id, url, "t", crate, status, "m", id, {{"x", "X", url, std::nullopt, "pending", 0, {}, {}, {}}}};
}

class StartImport : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.set_free_space(std::uint64_t{1} << 40);
    // A job under way elsewhere keeps the queue from starting a worker here.
    state_.jobs->value.push_back(job_with(1, "https://youtu.be/busy", "Other", "downloading"));
    std::lock_guard guard(state_.jobs->lock);
    ASSERT_TRUE(persist(*state_.jobs).ok());
  }

  Result<std::uint64_t> start(const std::string& url, const std::string& crate, std::vector<ImportSelection> items) {
    return start_import(state_, app_, url, "Night", crate, items);
  }
  std::string job_file() const { return testing::read_file(home_.library() / kJobFileName); }

  // Declared first because app_ is built from home_.path(), and members are initialized in
  // declaration order.
  TempHome home_;
  testing::ImportRecordingApp app_{home_.path() / "app"};
  AppState state_;
};

TEST_F(StartImport, RefusalsComeInOrderAndChangeNothing) {
  const ImportSelection bad_item{"b", "B", "http://soundcloud.com/b", std::nullopt};
  // Rows carry further faults to prove the order: link and selection, then crate name, then item
  // links, then disk space. In the first, link, crate and item are all bad, yet the link's message
  // is returned. A crate made only of zero-width characters is invalid, and a leading space does
  // not hide a reserved name.
  const struct {
    std::string url;
    std::string crate;
    std::vector<ImportSelection> items;
    std::optional<std::uint64_t> free;
    const char* error;
  } cases[] = {
      {"https://evil.example/set", "..", {bad_item}, {}, "Preview and select at least one supported track first"},
      {kLink, "..", {}, {}, "Preview and select at least one supported track first"},
      {kLink, "a:b", {bad_item}, {}, "Invalid crate or track name"},
      {kLink, "\u200B\uFEFF", {kTrack}, {}, "Invalid crate or track name"},
      {kLink, "Live Crate", {kTrack}, {}, "\"Live Crate\" and \"Online Cache\" are reserved names"},
      {kLink, " Online Cache", {kTrack}, {}, "\"Live Crate\" and \"Online Cache\" are reserved names"},
      {kLink, ".hidden", {kTrack}, {}, "A crate name cannot begin with \".\""},
      {kLink, "House", {kTrack, bad_item}, 0, "An item has an unsupported URL"},
      // 61 s of audio and the reserve, one byte short.
      {kLink, "House", {kTrack}, 61 * 24'000 + kSpaceReserve - 1, "Not enough disk space for this import"},
      // No durations: one second's worth and the reserve.
      {kLink,
       "House",
       {{"n", "N", "https://youtu.be/n", std::nullopt}},
       24'000 + kSpaceReserve - 1,
       "Not enough disk space for this import"},
  };
  const std::string before = job_file();
  for (const auto& c : cases) {
    // Tests whether a value is present, so the row with 0 does set the free space to zero; rows
    // without one keep the previous setting.
    if (c.free) app_.set_free_space(c.free);
    EXPECT_EQ(start(c.url, c.crate, c.items).error(), c.error) << c.error;
    EXPECT_EQ(testing::jobs_of(state_).size(), 1u);
    EXPECT_EQ(job_file(), before);
  }
  EXPECT_TRUE(app_.events().empty());

  // One byte more than in the last refused row: needing exactly the free space is accepted.
  app_.set_free_space(24'000 + kSpaceReserve);
  auto id = start(kLink, "  House ", {{"n", "N", "https://youtu.be/n", std::nullopt}});
  ASSERT_TRUE(id.ok()) << id.error();
  const auto jobs = testing::jobs_of(state_);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].crate_name, "House");
  EXPECT_EQ(jobs[1].status, "queued");
  EXPECT_EQ(jobs[1].message, "Queued 1 tracks");
  EXPECT_EQ(jobs[1].created_at, *id);
  EXPECT_EQ(job_file(), job_list_text(jobs));
  EXPECT_TRUE(app_.events().empty());  // queuing sends no event
}

TEST_F(StartImport, TheDuplicateCheckLooksAtTheStatus) {
  // The flag says whether the same link and crate may be queued again: unfinished jobs block it,
  // ended ones do not.
  const std::pair<const char*, bool> statuses[] = {
      {"queued", false},  {"paused", false},  {"downloading", false}, {"processing", false},
      {"canceled", true}, {"complete", true}, {"partial", true},
  };
  std::uint64_t id = 100;
  for (const auto& [status, accepted] : statuses) {
    {
      std::lock_guard guard(state_.jobs->lock);
      // Keeps the busy job from SetUp and drops what the previous round added.
      state_.jobs->value.resize(1);
      state_.jobs->value.push_back(job_with(++id, kLink, "House", status));
    }
    auto started = start(kLink, "House", {kTrack});
    EXPECT_EQ(started.ok(), accepted) << status;
    if (!accepted) {
      EXPECT_EQ(started.error(), "This import is already queued for this crate") << status;
    }
    // Accepted, the busy job, the planted one and the new one make 3; refused, the first two
    // remain.
    EXPECT_EQ(testing::jobs_of(state_).size(), accepted ? 3u : 2u) << status;
    // The same link for another crate is always welcome.
    EXPECT_TRUE(start(kLink, "Techno", {kTrack}).ok()) << status;
  }
}

TEST_F(StartImport, JobsQueuedWithinOneMillisecondGetTheirOwnIds) {
  // The newest job's id lies ahead of the clock: every new job follows it.
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // One minute ahead, so an id taken from the clock alone would fall below the newest one.
  const auto ahead = static_cast<std::uint64_t>(now) + 60'000;
  state_.jobs->value.push_back(job_with(ahead, "https://youtu.be/later", "House", "complete"));
  std::vector<std::uint64_t> ids;
  // Different crates keep the duplicate check from refusing the second and third request.
  for (const char* crate : {"A", "B", "C"}) ids.push_back(*start(kLink, crate, {kTrack}));
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{ahead + 1, ahead + 2, ahead + 3}));
  for (const auto& job : testing::jobs_of(state_)) EXPECT_EQ(job.id, job.created_at);
}

TEST(EstimatedBytes, CountsWholeSecondsAndAtLeastOne) {
  // Zero and negative durations count as one second, 2.999 is cut to 2 and gives 48,000, and a
  // huge duration stops at the largest 64-bit value instead of wrapping.
  EXPECT_EQ(estimated_bytes(0), 24'000u);
  EXPECT_EQ(estimated_bytes(-50), 24'000u);
  EXPECT_EQ(estimated_bytes(2.999), 48'000u);
  EXPECT_EQ(estimated_bytes(1e300), UINT64_MAX);
}

TEST(ImportSelectionReader, ReadsThePagesPreviewItems) {
  // Extra keys such as already_imported are tolerated, and a null duration reads as none.
  auto read = args::Reader<ImportSelection>::read(
      Json::parse(R"({"id":"a","title":"A","url":"https://youtu.be/a","duration":null,"already_imported":true})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->duration, std::nullopt);
  EXPECT_EQ(args::Reader<ImportSelection>::read(Json::parse(R"({"id":"a","title":"A"})")).error(),
            "missing field `url`");
  EXPECT_EQ(
      args::Reader<ImportSelection>::read(Json::parse(R"({"id":"a","title":"A","url":"u","duration":"1"})")).error(),
      "invalid type: string \"1\", expected f64");
}

}  // namespace
}  // namespace corvalane::online_import
