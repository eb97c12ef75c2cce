// An import cut short by a killed process resumes without fetching its
// finished tracks again: corvalane-cmd killed with SIGKILL during the second
// of three downloads, then started again on the same HOME.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::setenv("HOME", home.c_str(), 1);
      ::unsetenv("XDG_DATA_HOME");
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;
  ~RunningCommand() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // The next whole line, or nothing at the end of the output or after `limit`.
  std::optional<std::string> line(std::chrono::milliseconds limit = 20s) {
    const auto deadline = testing::Clock::now() + limit;
    while (true) {
      if (const auto feed = buffer_.find('\n'); feed != std::string::npos) {
        std::string text = buffer_.substr(0, feed);
        buffer_.erase(0, feed + 1);
        return text;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - testing::Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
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
  const auto last = resumed.out.substr(resumed.out.rfind('\n', resumed.out.size() - 2) + 1);
  const Json closed = Json::parse(last)["payload"];
  EXPECT_EQ(closed["status"], "complete");
  EXPECT_EQ(closed["message"], "Imported 3 tracks");
  // The finished first track was not fetched again; the second started over from its part file.
  EXPECT_EQ(fake.downloads(), (std::vector<std::string>{"i1", "i2", "i2", "i3"}));
  const auto records = fake.records();
  EXPECT_GT(std::count_if(records.begin(), records.end(),
                          [](const Json& r) { return r.value("id", "") == "i2" && r["resumed_from"] > 0; }),
            0);
}

}  // namespace
}  // namespace corvalane
