// What the online import tests share: an application handle that records
// events and can report any free space, the fake downloader first on PATH,
// and bounded waits for the import worker.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "common/json_text.hpp"
#include "support/temp_home.hpp"

namespace corvalane::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline const fs::path kTestsDir = CORVALANE_TESTS_DIR;
inline const fs::path kFakeDownloader = kTestsDir / "online_import" / "fake-yt-dlp";

struct SentEvent {
  std::string name;
  Json payload;
  Clock::time_point at;
};

class ImportRecordingApp final : public AppHandle {
 public:
  explicit ImportRecordingApp(fs::path resources) : resources_(std::move(resources)) {}

  Status emit(std::string_view event, std::string payload) override {
    std::lock_guard guard(lock_);
    events_.push_back({std::string(event), Json::parse(payload), Clock::now()});
    return {};
  }
  fs::path resource_dir() const override { return resources_; }
  fs::path data_dir() const override { return resources_ / "data"; }
  std::optional<std::uint64_t> available_space(const fs::path& path) const override {
    std::lock_guard guard(lock_);
    if (free_space_) return free_space_;
    return AppHandle::available_space(path);
  }

  void set_free_space(std::optional<std::uint64_t> bytes) {
    std::lock_guard guard(lock_);
    free_space_ = bytes;
  }
  std::vector<SentEvent> events() const {
    std::lock_guard guard(lock_);
    return events_;
  }

 private:
  fs::path resources_;
  mutable std::mutex lock_;
  std::vector<SentEvent> events_;
  std::optional<std::uint64_t> free_space_;
};

// Sets an environment variable for one test and puts back the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The fake downloader as "yt-dlp" in a folder first on PATH, logging its runs.
class FakeDownloader {
 public:
  explicit FakeDownloader(const fs::path& home, const std::string& program = kFakeDownloader.string())
      : bin_(home / "fake-bin"),
        log_(home / "fake-yt-dlp.log"),
        path_("PATH", bin_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")),
        log_env_("FAKE_YTDLP_LOG", log_.string()),
        override_("CORVALANE_YTDLP", std::nullopt) {
    fs::create_directories(bin_);
    fs::create_symlink(program, bin_ / "yt-dlp");
  }

  const fs::path& bin() const { return bin_; }

  // Each logged record: {"pid", "argv"} per run, {"pid", "resumed_from", "id"} per track.
  std::vector<Json> records() const {
    std::vector<Json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(Json::parse(line));
    }
    return out;
  }
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& record : records()) {
      if (record.contains("argv")) out.push_back(record["argv"].get<std::vector<std::string>>());
    }
    return out;
  }
  // Track ids in the order the fake started downloading them.
  std::vector<std::string> downloads() const {
    std::vector<std::string> out;
    for (const auto& record : records()) {
      if (record.contains("id")) out.push_back(record["id"].get<std::string>());
    }
    return out;
  }
  // The fake's processes still alive (by the pids it logged).
  std::vector<int> alive() const {
    std::vector<int> out;
    for (const auto& record : records()) {
      const int pid = record["pid"].get<int>();
      std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
      std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      if (text.find("yt-dlp") != std::string::npos && std::find(out.begin(), out.end(), pid) == out.end()) {
        out.push_back(pid);
      }
    }
    return out;
  }

 private:
  fs::path bin_;
  fs::path log_;
  ScopedEnv path_;
  ScopedEnv log_env_;
  ScopedEnv override_;
};

// Polls `done` every 10 ms; false once `limit` has passed.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline bool workers_ended(AppState& state, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return wait_until(
      [&] {
        std::lock_guard guard(state.jobs->lock);
        return state.jobs->workers.empty();
      },
      limit);
}

inline std::vector<online_import::ImportJob> jobs_of(AppState& state) {
  std::lock_guard guard(state.jobs->lock);
  return state.jobs->value;
}

// Every regular file under `folder` whose name ends with `suffix`, hidden folders included.
inline std::vector<fs::path> files_under(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> out;
  std::error_code ignored;
  for (fs::recursive_directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
    if (it->is_regular_file() && it->path().filename().string().ends_with(suffix)) out.push_back(it->path());
  }
  return out;
}

}  // namespace corvalane::testing
