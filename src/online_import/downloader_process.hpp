// One downloader child: started in its own process group with its output on
// pipes, killed as a group, reaped by the thread that started it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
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
  // Runs argv[0] with standard input from /dev/null and standard output and
  // error on pipes, in a process group of its own; it gets SIGKILL when the
  // calling thread ends, so a killed console leaves no downloader behind.
  // Fails with the system's message when the program cannot be started.
  static Result<std::shared_ptr<DownloaderProcess>> start(const std::vector<std::string>& argv,
                                                          ErrorStream errors = ErrorStream::pipe);

  DownloaderProcess(const DownloaderProcess&) = delete;
  DownloaderProcess& operator=(const DownloaderProcess&) = delete;
  ~DownloaderProcess();

  // The pipes' read ends, handed over once; the taker closes them.
  int take_stdout() { return std::exchange(out_, -1); }
  int take_stderr() { return std::exchange(err_, -1); }

  // SIGKILL to the whole group, converter included; nothing once reaped.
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
  enum class Outcome { finished, not_started, timed_out };
  Outcome outcome = Outcome::finished;
  std::string start_error;  // the system's message when not started
  ExitStatus status;
  std::string out;
  std::string err;
};

// Past `limit` the whole group is killed and the run counts as timed out.
CapturedRun run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace corvalane::online_import
