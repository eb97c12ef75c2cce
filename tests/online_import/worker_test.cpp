// The import queue and worker with the fake downloader, through the command
// registry as the page reaches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "app/command_registry.hpp"
#include "app/thread_pool.hpp"
#include "library/names.hpp"
#include "online_import/import_queue.hpp"
#include "online_import/online_fixture.hpp"

namespace corvalane::online_import {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeDownloader;
using testing::files_under;
using testing::ScopedEnv;
using testing::TempHome;

std::string watch(const std::string& id) { return "https://www.youtube.com/watch?v=" + id; }

// The tracks the library lists in a crate: its audio files, no deeper.
std::vector<std::string> listed_tracks(const fs::path& crate) {
  std::vector<std::string> out;
  std::error_code ignored;
  for (fs::directory_iterator it(crate, ignored), end; it != end; it.increment(ignored)) {
    if (it->is_regular_file() && library::is_audio(it->path())) out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class Worker : public ::testing::Test {
 protected:
  void SetUp() override { app_.set_free_space(std::uint64_t{1} << 40); }
  void TearDown() override { EXPECT_TRUE(testing::workers_ended(state_)) << "a worker outlived its test"; }

  Reply call(const std::string& name, const Json& arguments) {
    std::promise<Reply> answered;
    Responder responder([&answered](Reply reply) { answered.set_value(std::move(reply)); });
    EXPECT_TRUE(registry_.dispatch_command(name, arguments, responder));
    return answered.get_future().get();
  }
  // Queues one job of these track ids into "House"; answers its id.
  std::uint64_t queue(const std::vector<std::string>& ids, const std::string& link = "https://youtu.be/set",
                      const std::string& crate_name = "House") {
    Json items = Json::array();
    for (const auto& id : ids) items.push_back({{"id", id}, {"title", id}, {"url", watch(id)}, {"duration", 1}});
    const Reply reply =
        call("start_import", {{"sourceUrl", link}, {"title", "Set"}, {"crateName", crate_name}, {"items", items}});
    EXPECT_EQ(reply.kind, Reply::Kind::json) << reply.body;
    return std::stoull(reply.body);
  }
  ImportJob job(std::uint64_t id) {
    for (auto& job : testing::jobs_of(state_)) {
      if (job.id == id) return job;
    }
    ADD_FAILURE() << "no job " << id;
    return {};
  }
  bool job_reaches(std::uint64_t id, const std::string& status, std::chrono::milliseconds limit = 20s) {
    return testing::wait_until([&] { return job(id).status == status; }, limit);
  }
  // The payloads of "corvalane-import" for one job, in order.
  std::vector<Json> events_of(std::uint64_t id) {
    std::vector<Json> out;
    for (const auto& event : app_.events()) {
      if (event.name == "corvalane-import" && event.payload["id"] == id) out.push_back(event.payload);
    }
    return out;
  }
  fs::path crate() const { return home_.library() / "House"; }

  TempHome home_;
  testing::ImportRecordingApp app_{home_.path() / "app"};
  FakeDownloader fake_{home_.path()};
  AppState state_;
  Runtime runtime_;
  CommandRegistry registry_{command_table(), app_, state_, runtime_};
};

TEST_F(Worker, RecordsEachItemsOutcome) {
  const auto first = queue({"good1", "fail-x", "exit3-y", "badutf8-z"});
  ASSERT_TRUE(job_reaches(first, "partial"));
  auto done = job(first);
  EXPECT_EQ(done.message, "2 imported · 2 need attention");
  const auto& items = done.items;
  EXPECT_EQ(items[0].status, "complete");
  EXPECT_EQ(items[0].file, "Track good1 [good1].mp3");
  EXPECT_EQ(items[0].progress, 100.0F);
  EXPECT_EQ(items[0].eta_seconds, 0u);
  EXPECT_EQ(items[1].status, "failed");
  EXPECT_EQ(items[1].error, "[youtube] fail-x: Video unavailable");
  EXPECT_EQ(items[2].error, "Downloader exited with exit status: 3");
  EXPECT_EQ(items[3].status, "complete");  // a line that is not UTF-8 stalls nothing
  EXPECT_TRUE(fs::is_regular_file(crate() / "Track good1 [good1].mp3"));
  EXPECT_EQ(testing::read_file(crate() / ".corvalane-order.json"),
            "[\n  \"Track good1 [good1].mp3\",\n  \"Track badutf8-z [badutf8-z].mp3\"\n]");

  // The archived track again: skipped, the order file untouched.
  const auto again = queue({"good1"}, "https://youtu.be/again");
  ASSERT_TRUE(job_reaches(again, "complete"));
  EXPECT_EQ(job(again).message, "Imported 1 tracks");
  EXPECT_EQ(job(again).items[0].status, "skipped");
  EXPECT_EQ(job(again).items[0].file, std::nullopt);
  EXPECT_EQ(fake_.downloads(), (std::vector<std::string>{"good1", "badutf8-z"}));

  // What the job file says is what the last event said.
  const auto events = events_of(again);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["status"], "downloading");
  EXPECT_EQ(events.front()["message"], "Downloading 1 of 1");
  EXPECT_EQ(Json::parse(testing::read_file(home_.library() / kJobFileName)).back(), events.back());
}

TEST_F(Worker, ADownloaderThatCannotStartFailsEveryItem) {
  testing::write_file(home_.path() / "not-executable", "#!/bin/sh\n");
  for (const auto& [program, error] : {std::pair{home_.path() / "missing", "No such file or directory (os error 2)"},
                                       std::pair{home_.path() / "not-executable", "Permission denied (os error 13)"}}) {
    const ScopedEnv override("CORVALANE_YTDLP", program.string());
    const auto id = queue({"a1", "a2"}, "https://youtu.be/" + program.filename().string());
    ASSERT_TRUE(job_reaches(id, "partial"));
    for (const auto& item : job(id).items) EXPECT_EQ(item.error, "Could not start downloader: " + std::string(error));
  }
}

TEST_F(Worker, PausingDuringTheThirdItemKeepsWhatEnded) {
  const ScopedEnv slow("FAKE_YTDLP_PACE_MS", "150");
  const auto paused = queue({"p1", "fail-p2", "p3"});
  const auto next = queue({"n1"}, "https://youtu.be/next");
  ASSERT_TRUE(testing::wait_until([&] { return job(paused).items[2].progress > 0; }));
  const std::size_t before = events_of(paused).size();

  ASSERT_EQ(call("pause_import", {{"id", paused}}).body, "null");
  // At once, by the command; a progress line the worker sent just before may come first.
  const auto events = events_of(paused);
  const auto pause = std::find_if(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
                                  [](const Json& event) { return event["status"] == "paused"; });
  ASSERT_NE(pause, events.end());
  EXPECT_EQ((*pause)["message"], "Paused — partial download preserved");

  ASSERT_TRUE(job_reaches(next, "complete"));  // the queue goes on with the next job
  const auto stopped = job(paused);
  EXPECT_EQ(stopped.status, "paused");
  EXPECT_EQ(stopped.items[0].status, "complete");
  EXPECT_EQ(stopped.items[1].status, "failed");
  EXPECT_EQ(stopped.items[2].status, "pending");
  EXPECT_EQ(stopped.items[2].progress, 0.0F);
  EXPECT_EQ(files_under(crate(), ".part").size(), 1u);  // kept for a resume
  EXPECT_TRUE(fake_.alive().empty());
}

TEST_F(Worker, ACancelledQueuedJobIsPassedBy) {
  const ScopedEnv slow("FAKE_YTDLP_PACE_MS", "100");
  const auto running = queue({"r1"});
  const auto cancelled = queue({"c1"}, "https://youtu.be/cancelled");
  const auto last = queue({"l1"}, "https://youtu.be/last");
  ASSERT_EQ(call("cancel_import", {{"id", cancelled}}).body, "null");
  EXPECT_EQ(job(cancelled).status, "canceled");
  EXPECT_EQ(job(cancelled).message, "Canceled");
  ASSERT_TRUE(job_reaches(last, "complete"));
  EXPECT_EQ(job(running).status, "complete");
  EXPECT_EQ(job(cancelled).status, "canceled");
  EXPECT_EQ(fake_.downloads(), (std::vector<std::string>{"r1", "l1"}));
}

TEST_F(Worker, ResumingAPartialJobRetriesItsFailedItem) {
  {
    std::lock_guard guard(state_.jobs->lock);
    ImportJob partial{42, "https://youtu.be/set", "Set", "House", "partial", "2 imported · 1 need attention", 42, {}};
    for (const char* id : {"d1", "d2", "d3"}) {
      partial.items.push_back({id, id, watch(id), std::nullopt, "complete", 100, 0, std::string(id) + ".mp3", {}});
    }
    partial.items[2].status = "failed";
    partial.items[2].progress = 37.5F;
    partial.items[2].error = "old error";
    state_.jobs->value.push_back(partial);
  }
  ASSERT_EQ(call("resume_import", {{"id", std::uint64_t{42}}}).body, "null");
  const auto resumed = events_of(42).front();
  EXPECT_EQ(resumed["status"], "queued");
  EXPECT_EQ(resumed["message"], "Resuming remaining tracks");
  EXPECT_EQ(resumed["items"][2]["status"], "pending");
  EXPECT_EQ(resumed["items"][2]["progress"], 0.0);
  EXPECT_EQ(resumed["items"][2]["error"], "old error");
  ASSERT_TRUE(job_reaches(42, "complete"));
  EXPECT_EQ(job(42).message, "Imported 3 tracks");
  EXPECT_EQ(fake_.downloads(), std::vector<std::string>{"d3"});

  // Resuming a complete job changes nothing but says so again.
  const std::size_t sent = events_of(42).size();
  call("resume_import", {{"id", std::uint64_t{42}}});
  EXPECT_EQ(events_of(42).size(), sent + 1);
  EXPECT_EQ(events_of(42).back()["status"], "complete");
}

TEST_F(Worker, TwoJobsRunOneAfterTheOther) {
  const auto first = queue({"f1", "f2"});
  const auto second = queue({"s1"}, "https://youtu.be/second");
  EXPECT_EQ(job(second).status, "queued");
  ASSERT_TRUE(job_reaches(second, "complete"));
  // The second job's first event comes after the first job's last.
  const auto events = app_.events();
  std::size_t first_closed = 0;
  std::size_t second_started = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].payload["id"] == first && events[i].payload["status"] == "complete") first_closed = i;
    if (events[i].payload["id"] == second && second_started == events.size()) second_started = i;
  }
  EXPECT_LT(first_closed, second_started);
  EXPECT_EQ(fake_.downloads(), (std::vector<std::string>{"f1", "f2", "s1"}));
}

TEST_F(Worker, AQuickPauseAndResumeRunsOneDownloaderAtATime) {
  const ScopedEnv slow("FAKE_YTDLP_PACE_MS", "40");
  const auto id = queue({"q1", "q2", "q3"});
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(testing::wait_until([&] {
      const auto now = job(id);
      return now.status == "complete" || std::any_of(now.items.begin(), now.items.end(), [](auto& item) {
               return item.progress > 0 && item.progress < 100;
             });
    }));
    call("pause_import", {{"id", id}});
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));  // 0 to 45 ms
    call("resume_import", {{"id", id}});
  }
  ASSERT_TRUE(job_reaches(id, "complete"));
  for (const auto& item : job(id).items)
    EXPECT_EQ(item.status, "complete") << item.id << ": " << item.error.value_or("");
}

TEST_F(Worker, APauseStopsTheDownloadersChildrenToo) {
  const ScopedEnv slow("FAKE_YTDLP_PACE_MS", "200");
  const auto id = queue({"grandchild-1"});
  const fs::path written = crate() / "grandchild.bin";
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(written) && fs::file_size(written) > 1024; }));
  call("pause_import", {{"id", id}});
  ASSERT_TRUE(testing::wait_until([&] { return job(id).items[0].status == "pending"; }));
  ASSERT_TRUE(testing::wait_until([&] { return fake_.alive().empty(); }, 2s));
  const auto size = fs::file_size(written);
  std::this_thread::sleep_for(300ms);  // the grandchild wrote every 20 ms
  EXPECT_EQ(fs::file_size(written), size);
}

TEST_F(Worker, ProgressIsAnnouncedAtMostEveryQuarterSecond) {
  const ScopedEnv fast("FAKE_YTDLP_PACE_MS", "20");
  const ScopedEnv steps("FAKE_YTDLP_STEPS", "60");
  const auto id = queue({"many"});
  ASSERT_TRUE(job_reaches(id, "complete"));
  std::vector<testing::Clock::time_point> times;
  testing::Clock::time_point started{};
  testing::Clock::time_point ended{};
  for (const auto& event : app_.events()) {
    const auto& item = event.payload["items"][0];
    if (event.payload["status"] == "downloading" && started == testing::Clock::time_point{}) started = event.at;
    if (event.payload["status"] == "downloading" && item["progress"] > 0) times.push_back(event.at);
    if (item["status"] == "complete") ended = event.at;
  }
  // 60 lines 20 ms apart: without the limit there would be about 60 events. A loaded
  // machine stretches the run, so the bound follows the run's own length.
  ASSERT_GE(times.size(), 2u);
  EXPECT_LE(times.size(), static_cast<std::size_t>((ended - started) / 250ms) + 1);
  // The worker's own clock spaces them by 250 ms; this one reads each a moment later, and
  // a loaded machine can delay one reading more than the next.
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 100ms);
}

TEST_F(Worker, NothingIsWrittenOutsideTheLibrary) {
  {
    std::lock_guard guard(state_.jobs->lock);
    // A job file edited by hand: its crate name climbs out of the library.
    state_.jobs->value.push_back({7,
                                  "https://youtu.be/x",
                                  "X",
                                  "../../outside",
                                  "paused",
                                  "m",
                                  7,
                                  {{"t1", "T", watch("t1"), std::nullopt, "pending", 0, {}, {}, {}}}});
  }
  call("resume_import", {{"id", std::uint64_t{7}}});
  ASSERT_TRUE(job_reaches(7, "partial"));
  EXPECT_EQ(job(7).items[0].error, "Invalid crate or track name");
  EXPECT_FALSE(fs::exists(home_.path() / "outside"));
  EXPECT_TRUE(fake_.runs().empty());

  // A downloader that names a file elsewhere: the item fails, no order is written.
  const auto id = queue({"outside-1"});
  ASSERT_TRUE(job_reaches(id, "partial"));
  EXPECT_EQ(job(id).items[0].error, "Downloader reported a file outside the crate");
  EXPECT_FALSE(fs::exists(crate() / ".corvalane-order.json"));
}

TEST_F(Worker, AnyCrateNameReceivesItsTrack) {
  for (const std::string name : {"100%% Club", "Cash $HOME", "Deep 50%(Live)", "~ tilde", "${HOME}x", "Half % [x]"}) {
    const auto id = queue({"c1"}, "https://youtu.be/" + std::to_string(std::hash<std::string>{}(name)), name);
    ASSERT_TRUE(job_reaches(id, "complete")) << name << ": " << job(id).items[0].error.value_or("");
    EXPECT_EQ(listed_tracks(home_.library() / name), std::vector<std::string>{"Track c1 [c1].mp3"}) << name;
    EXPECT_EQ(testing::read_file(home_.library() / name / ".corvalane-download-archive"), "youtube c1\n") << name;
  }
  // No other folder came into being: no expanded variable, no unescaped name.
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(home_.library())) {
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"${HOME}x", "100%% Club", "Cash $HOME", "Deep 50%(Live)", "Half % [x]",
                                               "~ tilde"}));
}

TEST_F(Worker, AStopDuringTheConversionLeavesNoTrackListed) {
  const ScopedEnv slow("FAKE_YTDLP_PACE_MS", "40");
  const ScopedEnv pieces("FAKE_YTDLP_CONVERT_STEPS", "50");  // two seconds of converting
  const auto id = queue({"v1"});
  ASSERT_TRUE(testing::wait_until([&] {
    const auto converted = files_under(crate(), ".mp3");
    return !converted.empty() && fs::file_size(converted.front()) > 0;
  }));
  call("pause_import", {{"id", id}});
  ASSERT_TRUE(testing::wait_until([&] { return job(id).items[0].status == "pending"; }));
  EXPECT_TRUE(listed_tracks(crate()).empty());
  EXPECT_TRUE(files_under(crate(), ".mp3").empty()) << "a cut conversion would pass for a finished one";

  const ScopedEnv quick("FAKE_YTDLP_CONVERT_STEPS", "2");
  call("resume_import", {{"id", id}});
  ASSERT_TRUE(job_reaches(id, "complete")) << job(id).items[0].error.value_or("");
  EXPECT_EQ(listed_tracks(crate()), std::vector<std::string>{"Track v1 [v1].mp3"});
  EXPECT_GT(fs::file_size(crate() / "Track v1 [v1].mp3"), 4000u);  // whole: a second of MP3
  EXPECT_FALSE(fs::exists(crate() / ".corvalane-partial"));
}

TEST_F(Worker, AReportedFileMustBeATrackInTheCrate) {
  const auto id = queue({"ghost-1"});
  ASSERT_TRUE(job_reaches(id, "partial"));
  EXPECT_EQ(job(id).items[0].status, "failed");
  EXPECT_EQ(job(id).items[0].error, "Downloader reported a file that is not in the crate");
  EXPECT_EQ(job(id).message, "0 imported · 1 need attention");
  EXPECT_FALSE(fs::exists(crate() / ".corvalane-order.json"));
}

TEST_F(Worker, AddressesFromTheJobFileAreCheckedAgain) {
  {
    std::lock_guard guard(state_.jobs->lock);
    ImportJob edited{9, "https://youtu.be/x", "X", "House", "paused", "m", 9, {}};
    for (const char* url : {"file:///etc/passwd", "http://10.0.0.1/x", "https://127.0.0.1:8443?@youtube.com/watch",
                            "https://user@youtube.com/watch?v=a"}) {
      edited.items.push_back({"i", "T", url, std::nullopt, "pending", 0, {}, {}, {}});
    }
    state_.jobs->value.push_back(edited);
  }
  call("resume_import", {{"id", std::uint64_t{9}}});
  ASSERT_TRUE(job_reaches(9, "partial"));
  for (const auto& item : job(9).items) EXPECT_EQ(item.error, "An item has an unsupported URL") << item.url;
  EXPECT_TRUE(fake_.runs().empty());
}

TEST_F(Worker, ThePreviewAndTheSearchWaitOffTheCallingThread) {
  testing::write_file(
      home_.path() / "fixtures" / "previews.json",
      R"({"https://youtu.be/slow": {"single": {"stdout": {"id": "s", "title": "Slow"}, "sleep_ms": 500}}})");
  testing::write_file(home_.path() / "fixtures" / "search.json", R"({"slow": {"stdout": "", "sleep_ms": 500}})");
  const ScopedEnv fixtures("FAKE_YTDLP_FIXTURES", (home_.path() / "fixtures").string());
  const ScopedEnv no_tunnel("https_proxy", "http://127.0.0.1:9");  // the quick search fails at once
  fs::create_directories(crate());
  for (const auto& [name, arguments] :
       {std::pair<std::string, Json>{"preview_import",
                                     {{"url", "https://youtu.be/slow"}, {"crateName", "House"}, {"playlist", false}}},
        std::pair<std::string, Json>{"search_online", {{"query", "slow"}}}}) {
    std::promise<Reply> answered;
    auto answer = answered.get_future();
    Responder responder([&answered](Reply reply) { answered.set_value(std::move(reply)); });
    ASSERT_TRUE(registry_.dispatch_command(name, arguments, responder));
    // The dispatch returned while the downloader still runs: the window's thread is free.
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout) << name;
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << name;
    EXPECT_EQ(answer.get().kind, Reply::Kind::json) << name;
  }
}

TEST_F(Worker, TooLittleFreeSpacePausesBeforeTheItem) {
  for (const auto& [free, paused] : {std::pair{kSpaceReserve - 1, true}, std::pair{kSpaceReserve, false}}) {
    const std::uint64_t id = paused ? 11 : 12;
    {
      std::lock_guard guard(state_.jobs->lock);
      state_.jobs->value.push_back({id,
                                    "https://youtu.be/" + std::to_string(id),
                                    "X",
                                    "House",
                                    "paused",
                                    "m",
                                    id,
                                    {{"f" + std::to_string(id),
                                      "T",
                                      watch("f" + std::to_string(id)),
                                      std::nullopt,
                                      "pending",
                                      12.5F,
                                      {},
                                      {},
                                      {}}}});
    }
    fs::create_directories(crate());
    app_.set_free_space(free);
    call("resume_import", {{"id", id}});
    ASSERT_TRUE(job_reaches(id, paused ? "paused" : "complete"));
    ASSERT_TRUE(testing::workers_ended(state_));
    if (paused) {
      EXPECT_EQ(job(id).message, "Paused — less than 150 MB disk space available");
      EXPECT_EQ(job(id).items[0].status, "pending");
      EXPECT_EQ(job(id).items[0].progress, 12.5F);
    }
  }
  EXPECT_EQ(fake_.downloads(), std::vector<std::string>{"f12"});
}

}  // namespace
}  // namespace corvalane::online_import
