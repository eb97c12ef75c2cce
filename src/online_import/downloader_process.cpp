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

// Only async-signal-safe calls between fork and exec: the parent has threads.
[[noreturn]] void exec_child(char* const* argv, pid_t parent, int null_in, int out, int err, int report) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the starting thread ended before the line above
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  if (::dup2(null_in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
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
                                                                    ErrorStream errors) {
  if (argv.empty()) return system_error(ENOENT);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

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
  if (pid == 0) exec_child(args.data(), parent, null_in, out[1], err[1], report[1]);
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
  if (!exit_) ::kill(-pid_, SIGKILL);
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

CapturedRun run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  CapturedRun run;
  auto started = DownloaderProcess::start(argv);
  if (!started) {
    run.outcome = CapturedRun::Outcome::not_started;
    run.start_error = started.error();
    return run;
  }
  DownloaderProcess& child = **started;
  const auto deadline = Clock::now() + limit;
  const auto remaining_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(left, 1000)));
  };
  pollfd fds[2] = {{child.take_stdout(), POLLIN, 0}, {child.take_stderr(), POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  char buffer[8192];
  bool timed_out = false;
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && !timed_out) {
    if (Clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    const int ready = ::poll(fds, 2, remaining_ms());
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close_fd(fds[i].fd);
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  for (auto& fd : fds) close_fd(fd.fd);
  // Both streams ended; the process itself may take a moment longer.
  std::optional<ExitStatus> status;
  while (!timed_out && !(status = child.try_wait())) {
    if (Clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (timed_out) {
    child.kill_group();
    (void)child.wait();
    run.outcome = CapturedRun::Outcome::timed_out;
    return run;
  }
  run.status = *status;
  return run;
}

}  // namespace corvalane::online_import
