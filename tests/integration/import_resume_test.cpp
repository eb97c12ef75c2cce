// Imports cut short by a killed process, and imports of two processes on one
// library: corvalane-cmd killed with SIGKILL mid-way, then started again on
// the same HOME; two corvalane-cmd runs at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "online_import/online_fixture.hpp"
#include "support/process.hpp"

namespace corvalane {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;

// corvalane-cmd with its output read line by line as it comes.
class RunningCommand {
 public:
  RunningCommand(const std::vector<std::string>& argv, const std::string& home) {
    int out[2];
    // O_CLOEXEC closes both ends of the pipe when a child runs its program. The copy that dup2
    // makes as descriptor 1 does not carry the flag and stays open as the child's output.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::setenv("HOME", home.c_str(), 1);
      ::unsetenv("XDG_DATA_HOME");
      // execv wants an array of pointers ending in null. The pointers lead into argv's strings,
      // which live until the call.
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end. Otherwise a read would never see the end of the output,
    // even after the child was gone.
    out_ = out[0];
  }
  // A copy would kill the same process and close the same descriptor a second time.
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;
  ~RunningCommand() {
    // Ends the process even when a failed ASSERT leaves the test early. After kill() the pid is -1
    // and there is nothing left to signal or wait for.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // The next whole line, or nothing at the end of the output or after `limit`.
  std::optional<std::string> line(std::chrono::milliseconds limit = 20s) {
    // Set once for the whole call, so output that comes in small pieces cannot stretch the limit.
    const auto deadline = testing::Clock::now() + limit;
    while (true) {
      // The buffer is searched before waiting, because one read can bring several lines and the
      // rest would otherwise sit there until more output came.
      if (const auto feed = buffer_.find('\n'); feed != std::string::npos) {
        std::string text = buffer_.substr(0, feed);
        buffer_.erase(0, feed + 1);
        return text;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - testing::Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{out_, POLLIN, 0};
      // A timeout and an interrupted poll both go round again; the deadline check above ends the
      // loop.
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      // At the end of the output, text without a closing line feed is not returned.
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Reads until the process closes its output.
  void finish() {
    // The 60 seconds start anew for each line, so a long import is fine as long as it keeps
    // reporting.
    while (line(60s)) {
    }
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

TEST(ImportResume, AKilledImportWaitsPausedAndResumesWhereItStopped) {
  testing::TempHome home;
  testing::FakeDownloader fake(home.path());
  // Set before any process starts, since the children get a copy of this environment.
  const ScopedEnv pace("FAKE_YTDLP_PACE_MS", "150");
  std::filesystem::create_directories(home.library() / "House");
  Json items = Json::array();
  for (const char* id : {"i1", "i2", "i3"}) {
    items.push_back({{"id", id}, {"title", id}, {"url", std::string("https://soundcloud.com/crew/") + id}});
  }
  const Json start{{"sourceUrl", "https://soundcloud.com/crew/sets/three"},
                   {"title", "Three"},
                   {"crateName", "House"},
                   {"items", items}};

  RunningCommand importing({CORVALANE_CMD_PATH, "start_import", start.dump(), "--wait-imports"}, home.path().string());
  std::uint64_t id = 0;
  bool second_under_way = false;
  // The command prints the job's id as a bare number and its events as objects. Waiting for
  // progress above 0 on item 1 puts the kill in the middle of the second track, with a part file
  // to resume from.
  while (!second_under_way) {
    const auto line = importing.line();
    ASSERT_TRUE(line) << "the import ended before its second track was under way";
    const Json value = Json::parse(*line);
    if (value.is_number()) id = value.get<std::uint64_t>();
    if (value.is_object() && value["payload"]["items"][1]["progress"].get<double>() > 0) second_under_way = true;
  }
  importing.kill();
  EXPECT_TRUE(testing::wait_until([&] { return fake.alive().empty(); }, 1s)) << "a downloader outlived the console";

  const auto listed = testing::run_process({CORVALANE_CMD_PATH, "import_jobs"}, home.path().string());
  const Json job = Json::parse(listed.out).at(0);
  EXPECT_EQ(job["id"], id);
  EXPECT_EQ(job["status"], "paused");
  EXPECT_EQ(job["message"], "Interrupted previously — ready to resume");
  EXPECT_EQ(job["items"][0]["status"], "complete");
  EXPECT_EQ(job["items"][1]["status"], "pending");
  EXPECT_EQ(job["items"][1]["progress"], 0.0);
  EXPECT_EQ(job["items"][2]["status"], "pending");

  const auto resumed = testing::run_process(
      {CORVALANE_CMD_PATH, "resume_import", Json{{"id", id}}.dump(), "--wait-imports"}, home.path().string());
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  // The output ends with a line feed, so the search starts one character before it and finds the
  // one that closes the previous line. For "a\nb\n", of size 4, it starts at 2, finds 1 and takes
  // "b\n" from 2. With a single line, npos + 1 is 0 and the whole text is taken.
  const auto last = resumed.out.substr(resumed.out.rfind('\n', resumed.out.size() - 2) + 1);
  const Json closed = Json::parse(last)["payload"];
  EXPECT_EQ(closed["status"], "complete");
  EXPECT_EQ(closed["message"], "Imported 3 tracks");
  // The finished first track was not fetched again; the second started over from its part file.
  EXPECT_EQ(fake.downloads(), (std::vector<std::string>{"i1", "i2", "i2", "i3"}));
  const auto records = fake.records();
  // A second download of i2 alone could have begun from nothing; resumed_from above 0 shows that
  // it used the bytes already there. The id is tested first, so other records are not asked for
  // that key.
  EXPECT_GT(std::count_if(records.begin(), records.end(),
                          [](const Json& r) { return r.value("id", "") == "i2" && r["resumed_from"] > 0; }),
            0);
}

namespace fs = std::filesystem;
using testing::files_under;

// A job with one item, whose id also serves as its title and as the end of its address.
Json start_arguments(const std::string& crate, const std::string& id) {
  return {{"sourceUrl", "https://soundcloud.com/crew/" + id},
          {"title", id},
          {"crateName", crate},
          {"items", Json::array({{{"id", id}, {"title", id}, {"url", "https://soundcloud.com/crew/" + id}}})}};
}

TEST(ImportResume, AConsoleKilledMidConversionLeavesNoTrackAndNoConverterBehind) {
  testing::TempHome home;
  testing::FakeDownloader fake(home.path());
  const ScopedEnv pace("FAKE_YTDLP_PACE_MS", "40");
  const ScopedEnv pieces("FAKE_YTDLP_CONVERT_STEPS", "100");  // four seconds of converting
  const fs::path crate = home.library() / "House";
  fs::create_directories(crate);

  RunningCommand importing(
      {CORVALANE_CMD_PATH, "start_import", start_arguments("House", "v1").dump(), "--wait-imports"},
      home.path().string());
  const auto id = Json::parse(*importing.line()).get<std::uint64_t>();
  // A file that exists and has bytes means that converting has begun, so the kill falls within its
  // four seconds.
  ASSERT_TRUE(testing::wait_until([&] {
    const auto converted = files_under(crate, ".mp3");
    return !converted.empty() && fs::file_size(converted.front()) > 0;
  }));
  importing.kill();
  // The converter went with the console: what it wrote stops growing.
  const auto sizes = [&] {
    std::vector<std::uintmax_t> out;
    for (const auto& file : files_under(crate, ".mp3")) out.push_back(fs::file_size(file));
    return out;
  };
  const auto at_kill = sizes();
  // At 40 ms a step, a converter still alive would have written about seven more times in 300 ms,
  // enough to change a size.
  std::this_thread::sleep_for(300ms);  // it wrote every 40 ms
  EXPECT_EQ(sizes(), at_kill);

  // The next start sweeps the cut conversion away; the resume converts again, whole.
  const auto listed = testing::run_process({CORVALANE_CMD_PATH, "import_jobs"}, home.path().string());
  EXPECT_EQ(Json::parse(listed.out).at(0)["status"], "paused");
  EXPECT_TRUE(files_under(crate, ".mp3").empty());
  // Takes the place of the 100 steps set above, so that the resumed conversion is short.
  const ScopedEnv quick("FAKE_YTDLP_CONVERT_STEPS", "2");
  const auto resumed = testing::run_process(
      {CORVALANE_CMD_PATH, "resume_import", Json{{"id", id}}.dump(), "--wait-imports"}, home.path().string());
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  const auto tracks = files_under(crate, ".mp3");
  // Exactly one file: the cut conversion has left nothing beside the whole one.
  ASSERT_EQ(tracks, std::vector<fs::path>{crate / "Track v1 [v1].mp3"});
  EXPECT_GT(fs::file_size(tracks.front()), 4000u);
}

TEST(ImportResume, TwoConsolesOnOneLibraryKeepEachOthersJobs) {
  testing::TempHome home;
  testing::FakeDownloader fake(home.path());
  const ScopedEnv pace("FAKE_YTDLP_PACE_MS", "150");
  for (const char* crate : {"One", "Two"}) fs::create_directories(home.library() / crate);
  RunningCommand first({CORVALANE_CMD_PATH, "start_import", start_arguments("One", "a1").dump(), "--wait-imports"},
                       home.path().string());
  const auto queued = first.line();
  ASSERT_TRUE(queued && Json::parse(*queued).is_number()) << queued.value_or("");  // queued and saved
  // Gives the first import time to get under way. The second console then does its start-up step
  // while that job is running, and must not take it for an interrupted one.
  std::this_thread::sleep_for(500ms);
  RunningCommand second({CORVALANE_CMD_PATH, "start_import", start_arguments("Two", "b1").dump(), "--wait-imports"},
                        home.path().string());
  first.finish();
  second.finish();

  const auto listed = testing::run_process({CORVALANE_CMD_PATH, "import_jobs"}, home.path().string());
  const Json jobs = Json::parse(listed.out);
  // Both processes save to the same job file. If one wrote back only the jobs it knew, the other's
  // would be missing here.
  ASSERT_EQ(jobs.size(), 2u) << listed.out;
  EXPECT_EQ(jobs[0]["crate_name"], "One");
  EXPECT_EQ(jobs[1]["crate_name"], "Two");
  // "paused" here would mean that the second console had stopped the first one's job at its start.
  for (const auto& job : jobs) EXPECT_EQ(job["status"], "complete") << job.dump();
  EXPECT_TRUE(fs::is_regular_file(home.library() / "One" / "Track a1 [a1].mp3"));
  EXPECT_TRUE(fs::is_regular_file(home.library() / "Two" / "Track b1 [b1].mp3"));
}

}  // namespace
}  // namespace corvalane
