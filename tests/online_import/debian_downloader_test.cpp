// The worker's exact command line through Debian's own downloader and
// converter, against a loopback HTTP server: the wrapper swaps the track's
// address (the argument after "--") for the server's, nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <future>

#include "app/command_registry.hpp"
#include "app/thread_pool.hpp"
#include "online_import/downloader.hpp"
#include "online_import/online_fixture.hpp"

extern char** environ;

namespace corvalane::online_import {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;

const fs::path kWrapper = testing::kTestsDir / "online_import" / "debian-yt-dlp";
const fs::path kServer = testing::kTestsDir / "online_import" / "media_server.py";
constexpr int kBytesPerSecond = 80'000;

// media_server.py serving `folder`, slowly enough to pause a download midway.
class MediaServer {
 public:
  MediaServer(const fs::path& folder, const fs::path& log) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string rate = std::to_string(kBytesPerSecond);
    std::vector<std::string> argv{"/usr/bin/python3", kServer.string(), folder.string(), log.string(), rate};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::stoi(line);
  }
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;
  ~MediaServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url(const std::string& file) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + file; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class DebianDownloader : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.set_free_space(std::uint64_t{1} << 40);
    fs::create_directories(media_);
    for (const char* name : {"t01", "t02"}) {
      const std::string make =
          "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=330:duration=20 -ac 2 -b:a 128k '" +
          (media_ / (std::string(name) + ".mp3")).string() + "'";
      ASSERT_EQ(std::system(make.c_str()), 0);
    }
  }
  void TearDown() override { EXPECT_TRUE(testing::workers_ended(state_)); }

  Reply call(const std::string& name, const Json& arguments) {
    std::promise<Reply> answered;
    Responder responder([&answered](Reply reply) { answered.set_value(std::move(reply)); });
    EXPECT_TRUE(registry_.dispatch_command(name, arguments, responder));
    return answered.get_future().get();
  }
  std::uint64_t queue(const std::string& media, const std::string& link, const std::string& crate_name = "House") {
    media_url_.emplace("CORVALANE_TEST_MEDIA_URL", server_.url(media));
    const Json item{
        {"id", media}, {"title", media}, {"url", "https://www.youtube.com/watch?v=" + media}, {"duration", 20}};
    const Reply reply =
        call("start_import",
             {{"sourceUrl", link}, {"title", "Set"}, {"crateName", crate_name}, {"items", Json::array({item})}});
    EXPECT_EQ(reply.kind, Reply::Kind::json) << reply.body;
    return std::stoull(reply.body);
  }
  ImportItem item(std::uint64_t id) {
    for (const auto& job : testing::jobs_of(state_)) {
      if (job.id == id) return job.items.at(0);
    }
    return {};
  }
  std::vector<float> progress_of(std::uint64_t id) {
    std::vector<float> out;
    for (const auto& event : app_.events()) {
      if (event.payload["id"] == id && event.payload["items"][0]["status"] == "downloading") {
        out.push_back(event.payload["items"][0]["progress"].get<float>());
      }
    }
    return out;
  }
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  fs::path crate() const { return home_.library() / "House"; }

  testing::TempHome home_;
  fs::path media_ = home_.path() / "media";
  fs::path log_ = home_.path() / "requests.log";
  testing::ImportRecordingApp app_{home_.path() / "app"};
  ScopedEnv downloader_{"CORVALANE_YTDLP", kWrapper.string()};
  std::optional<ScopedEnv> media_url_;
  MediaServer server_{media_, log_};
  AppState state_;
  Runtime runtime_;
  CommandRegistry registry_{command_table(), app_, state_, runtime_};
};

bool finished(const ImportItem& item) {
  return item.status == "complete" || item.status == "skipped" || item.status == "failed";
}

TEST_F(DebianDownloader, DownloadsIntoTheCrateThenSkipsTheArchivedTrack) {
  const auto first = queue("t01.mp3", "https://youtu.be/first");
  ASSERT_TRUE(testing::wait_until([&] { return finished(item(first)); }, 60s));
  const ImportItem done = item(first);
  ASSERT_EQ(done.status, "complete") << done.error.value_or("");
  EXPECT_EQ(done.file, "t01 [t01].mp3");
  EXPECT_TRUE(fs::file_size(crate() / "t01 [t01].mp3") > 100'000);
  EXPECT_EQ(testing::read_file(crate() / ".corvalane-order.json"), "[\n  \"t01 [t01].mp3\"\n]");
  EXPECT_EQ(testing::read_file(crate() / ".corvalane-download-archive"), "generic t01\n");
  const auto progress = progress_of(first);
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](float p) { return p > 0 && p < 100; }));

  const auto second = queue("t01.mp3", "https://youtu.be/second");
  ASSERT_TRUE(testing::wait_until([&] { return finished(item(second)); }, 60s));
  EXPECT_EQ(item(second).status, "skipped") << item(second).error.value_or("");
}

TEST_F(DebianDownloader, AResumedDownloadAsksForTheRestOnly) {
  const auto id = queue("t02.mp3", "https://youtu.be/paused");
  ASSERT_TRUE(testing::wait_until([&] { return item(id).progress >= 35; }, 60s));
  call("pause_import", {{"id", id}});
  ASSERT_TRUE(testing::wait_until([&] { return item(id).status == "pending"; }, 10s));
  const fs::path part = crate() / partial_folder("t02.mp3") / "t02 [t02].mp3.part";
  ASSERT_TRUE(fs::exists(part));
  const auto kept = fs::file_size(part);
  EXPECT_GT(kept, 0u);

  call("resume_import", {{"id", id}});
  ASSERT_TRUE(testing::wait_until([&] { return finished(item(id)); }, 60s));
  ASSERT_EQ(item(id).status, "complete") << item(id).error.value_or("");
  const auto asked = requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back()["range"], "bytes=" + std::to_string(kept) + "-");
}

TEST_F(DebianDownloader, AnyCrateNameReceivesItsTrack) {
  for (const std::string name : {"100%% Club", "Cash $HOME", "Deep 50%(Live)"}) {
    fs::create_directories(home_.library() / name);
    const auto id = queue("t01.mp3", "https://youtu.be/" + std::to_string(std::hash<std::string>{}(name)), name);
    ASSERT_TRUE(testing::wait_until([&] { return finished(item(id)); }, 60s)) << name;
    ASSERT_EQ(item(id).status, "complete") << name << ": " << item(id).error.value_or("");
    EXPECT_TRUE(fs::is_regular_file(home_.library() / name / "t01 [t01].mp3")) << name;
    EXPECT_EQ(testing::read_file(home_.library() / name / ".corvalane-download-archive"), "generic t01\n") << name;
    EXPECT_FALSE(fs::exists(home_.library() / name / ".corvalane-partial")) << name;
  }
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(home_.library())) {
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"100%% Club", "Cash $HOME", "Deep 50%(Live)"}));
}

}  // namespace
}  // namespace corvalane::online_import
