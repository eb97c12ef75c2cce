#include "online_import/downloader_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/system_error.hpp"

extern char** environ;

namespace corvalane::online_import {
namespace {

ExitStatus decode_status(int status) {
  ExitStatus out;
  if (WIFEXITED(status)) {
    out.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.signal = WTERMSIG(status);
    out.code = WCOREDUMP(status) ? -2 : -1;
  }
  return out;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The downloader itself, in the guardian's group. Only async-signal-safe
// calls between fork and exec: the console has threads.
[[noreturn]] void exec_downloader(char* const* argv, const char* folder, int null_in, int out, int err, int report) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // the guardian's death, whatever its cause
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  if (::dup2(null_in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
      (folder != nullptr && ::chdir(folder) != 0)) {
    const int failure = errno;
    (void)!::write(report, &failure, sizeof failure);
    ::_exit(127);
  }
  // Descriptors the console itself inherited without close-on-exec stay behind too.
  (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(argv[0], argv, environ);
  const int failure = errno;
  (void)!::write(report, &failure, sizeof failure);
  ::_exit(127);
}

// The guardian: leads the group, starts the downloader, and ends as it ends.
// When the console thread that started it ends first (a quit, a crash, a
// kill), or the console asks it to stop (SIGTERM), it kills the downloader,
// reaps it, then kills the rest of the group: a downloader's own children
// (the converter) never see the console's death otherwise and write on.
[[noreturn]] void guard_downloader(char* const* argv, const char* folder, pid_t parent, int null_in, int out, int err,
                                   int report) {
  ::setpgid(0, 0);
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGHUP);
  sigaddset(&watched, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &watched, nullptr);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;  // never ignored: an ignored signal is never waited for
  for (const int watched_signal : {SIGCHLD, SIGHUP, SIGTERM}) ::sigaction(watched_signal, &plain, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (::getppid() != parent) ::kill(0, SIGKILL);  // the starting thread ended before the line above
  const pid_t downloader = ::fork();
  if (downloader == 0) exec_downloader(argv, folder, null_in, out, err, report);
  if (downloader < 0) {
    const int failure = errno;
    (void)!::write(report, &failure, sizeof failure);
    ::_exit(127);
  }
  (void)::close_range(0, ~0U, 0);  // holds no pipe open: the console sees their ends as the downloader's
  while (true) {
    siginfo_t info{};
    const int got = ::sigwaitinfo(&watched, &info);
    if (got == SIGHUP || got == SIGTERM) {
      ::kill(downloader, SIGKILL);
      int ignored = 0;
      while (::waitpid(downloader, &ignored, 0) < 0 && errno == EINTR) {
      }
      ::kill(0, SIGKILL);
    }
    if (got != SIGCHLD) continue;
    int status = 0;
    const pid_t ended = ::waitpid(downloader, &status, WNOHANG);
    if (ended != downloader) continue;
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    // Ends by the same signal, so the console reads the downloader's own status.
    const int signal = WTERMSIG(status);
    ::sigaction(signal, &plain, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), signal);
    ::_exit(128 + signal);
  }
}

}  // namespace

std::string ExitStatus::text() const {
  if (signal == 0) return "exit status: " + std::to_string(code);
  const char* name = ::sigabbrev_np(signal);
  std::string out = "signal: " + std::to_string(signal);
  if (name != nullptr) out += std::string(" (SIG") + name + ")";
  if (code == -2) out += " (core dumped)";
  return out;
}

Result<std::shared_ptr<DownloaderProcess>> DownloaderProcess::start(const std::vector<std::string>& argv,
                                                                    ErrorStream errors,
                                                                    const std::filesystem::path& folder) {
  if (argv.empty()) return system_error(ENOENT);
  // Made absolute here: in another folder a relative name would name another file.
  std::error_code ignored;
  const std::string program = argv[0].empty() ? argv[0] : std::filesystem::absolute(argv[0], ignored).string();
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  args.push_back(const_cast<char*>(program.c_str()));
  for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);
  const char* working_folder = folder.empty() ? nullptr : folder.c_str();

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};
  const auto close_all = [&] {
    for (int* pair : {out, err, report}) {
      close_fd(pair[0]);
      close_fd(pair[1]);
    }
  };
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    const int failure = errno;
    close_all();
    return system_error(failure);
  }
  if (errors == ErrorStream::pipe ? ::pipe2(err, O_CLOEXEC) != 0
                                  : (err[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0) {
    const int failure = errno;
    close_all();
    return system_error(failure);
  }
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_in < 0) {
    const int failure = errno;
    close_all();
    return system_error(failure);
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) guard_downloader(args.data(), working_folder, parent, null_in, out[1], err[1], report[1]);
  const int fork_failure = errno;
  ::close(null_in);
  if (pid < 0) {
    close_all();
    return system_error(fork_failure);
  }
  ::setpgid(pid, pid);  // also here, so a kill right after the start reaches the group
  close_fd(out[1]);
  close_fd(err[1]);
  close_fd(report[1]);
  int exec_failure = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &exec_failure, sizeof exec_failure);
  } while (got < 0 && errno == EINTR);
  close_fd(report[0]);
  if (got == static_cast<ssize_t>(sizeof exec_failure)) {
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    close_all();
    return system_error(exec_failure);
  }
  return std::shared_ptr<DownloaderProcess>(new DownloaderProcess(pid, out[0], err[0]));
}

DownloaderProcess::~DownloaderProcess() {
  close_fd(out_);
  close_fd(err_);
  if (!exit_) {  // never left running or unreaped
    kill_group();
    (void)wait();
  }
}

void DownloaderProcess::kill_group() {
  std::lock_guard guard(lock_);
  // The guardian kills the group once it has reaped the downloader, so no
  // killed downloader is left for anyone else to reap.
  if (!exit_) ::kill(pid_, SIGTERM);
}

std::optional<ExitStatus> DownloaderProcess::try_wait() {
  std::lock_guard guard(lock_);
  if (exit_) return exit_;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_ = decode_status(status);
  return exit_;
}

ExitStatus DownloaderProcess::wait() {
  siginfo_t info{};
  // Waits without reaping, so a kill meanwhile still finds the pid its own.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard guard(lock_);
  if (!exit_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return ExitStatus{};
    }
    exit_ = decode_status(status);
  }
  return *exit_;
}

CapturedRun run_captured(const std::vector<std::string>& argv, const CaptureLimits& limits) {
  using Clock = std::chrono::steady_clock;
  CapturedRun run;
  auto started = DownloaderProcess::start(argv);
  if (!started) {
    run.outcome = CapturedRun::Outcome::not_started;
    run.start_error = started.error();
    return run;
  }
  DownloaderProcess& child = **started;
  const auto deadline = Clock::now() + limits.time;
  const auto remaining_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(left, 1000)));
  };
  pollfd fds[2] = {{child.take_stdout(), POLLIN, 0}, {child.take_stderr(), POLLIN, 0}};
  char buffer[8192];
  std::optional<CapturedRun::Outcome> cut;
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && !cut) {
    if (Clock::now() >= deadline) {
      cut = CapturedRun::Outcome::timed_out;
      break;
    }
    const int ready = ::poll(fds, 2, remaining_ms());
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && !cut; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close_fd(fds[i].fd);
        continue;
      }
      const std::string_view chunk(buffer, static_cast<std::size_t>(got));
      if (i == 0) {
        if (run.out.size() + chunk.size() > limits.output_bytes)
          cut = CapturedRun::Outcome::too_large;
        else
          run.out += chunk;
      } else {
        run.err += chunk;
        if (run.err.size() > 2 * limits.error_tail_bytes) run.err.erase(0, run.err.size() - limits.error_tail_bytes);
      }
    }
  }
  for (auto& fd : fds) close_fd(fd.fd);
  // Both streams ended; the process itself may take a moment longer.
  std::optional<ExitStatus> status;
  while (!cut && !(status = child.try_wait())) {
    if (Clock::now() >= deadline) {
      cut = CapturedRun::Outcome::timed_out;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (cut) {
    child.kill_group();
    (void)child.wait();
    run.outcome = *cut;
    run.out.clear();
    run.out.shrink_to_fit();
    return run;
  }
  run.status = *status;
  return run;
}

}  // namespace corvalane::online_import
