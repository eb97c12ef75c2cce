// One downloader child: started under a small guardian process that leads a
// process group of its own, with the output on pipes; killed as a group,
// reaped by the thread that started it. The guardian kills the whole group,
// converter included, when the thread that started it ends, so nothing the
// downloader started outlives the console.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace corvalane::online_import {

struct ExitStatus {
  int code = -1;   // the exit code, when it exited
  int signal = 0;  // the signal that ended it, else 0

  bool success() const { return signal == 0 && code == 0; }
  // "exit status: 3", or "signal: 9 (SIGKILL)"
  std::string text() const;
};

// Where a child's standard error goes: a pipe for the caller, or /dev/null.
enum class ErrorStream { pipe, discard };

class DownloaderProcess {
 public:
  // Runs argv[0] (made absolute first) with standard input from /dev/null
  // and standard output and error on pipes, in `folder` when one is given.
  // The exit status is the downloader's own. Fails with the system's message
  // when the program cannot be started or the folder cannot be entered.
  static Result<std::shared_ptr<DownloaderProcess>> start(const std::vector<std::string>& argv,
                                                          ErrorStream errors = ErrorStream::pipe,
                                                          const std::filesystem::path& folder = {});

  DownloaderProcess(const DownloaderProcess&) = delete;
  DownloaderProcess& operator=(const DownloaderProcess&) = delete;
  ~DownloaderProcess();

  // The pipes' read ends, handed over once; the taker closes them.
  int take_stdout() { return std::exchange(out_, -1); }
  int take_stderr() { return std::exchange(err_, -1); }

  // The whole group killed through its guardian, converter included;
  // nothing once reaped.
  void kill_group();
  // Reaps without blocking; the status once it has exited.
  std::optional<ExitStatus> try_wait();
  // Blocks until it has exited, then reaps.
  ExitStatus wait();

  // Set by a pause or cancel: the run's outcome no longer counts.
  void mark_stopped() { stopped_ = true; }
  bool stopped() const { return stopped_; }

 private:
  explicit DownloaderProcess(pid_t pid, int out, int err) : pid_(pid), out_(out), err_(err) {}

  std::mutex lock_;  // orders kills before the reap: a reaped pid may be reused
  const pid_t pid_;
  std::optional<ExitStatus> exit_;
  std::atomic<bool> stopped_{false};
  int out_;
  int err_;
};

// A run to its end with both streams captured, for the preview and the
// search fallback.
struct CapturedRun {
  enum class Outcome { finished, not_started, timed_out, too_large };
  Outcome outcome = Outcome::finished;
  std::string start_error;  // the system's message when not started
  ExitStatus status;
  std::string out;
  std::string err;
};

struct CaptureLimits {
  std::chrono::milliseconds time;
  // Past this much standard output the group is killed: the run is too large.
  std::size_t output_bytes = std::size_t{64} << 20;
  // Only the end of the error stream is kept: the last error line is there.
  std::size_t error_tail_bytes = std::size_t{64} << 10;
};

// Past the time limit the whole group is killed and the run counts as timed out.
CapturedRun run_captured(const std::vector<std::string>& argv, const CaptureLimits& limits);

}  // namespace corvalane::online_import
