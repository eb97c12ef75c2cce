#include "beat_analysis/analysis_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "beat_analysis/analysis_child.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "meterline/inference.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace corvalane::beat_analysis {
namespace {

using Clock = std::chrono::steady_clock;

// A result is a few kilobytes; an error stream is only read for its last line.
constexpr std::size_t kMaxResultBytes = 16U << 20U;
constexpr std::size_t kErrorTailBytes = 64U << 10U;

// The parent's environment with the engine's thread count set to 2, and this
// process named as the child's parent.
std::vector<std::string> child_environment() {
  const std::string threads = meterline::kInferenceThreadsVariable;
  const std::string parent = kAnalysisParentVariable;
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with(threads + "=") || text.starts_with(parent + "=")) continue;
    out.emplace_back(text);
  }
  out.push_back(threads + "=2");
  out.push_back(parent + "=" + std::to_string(::getpid()));
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// One output stream of the child, read as it arrives so the child never blocks
// on a full pipe.
struct OutputStream {
  OutputStream(std::size_t keep_bytes, bool tail) : keep(keep_bytes), keep_tail(tail) {}
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  ~OutputStream() {
    if (fd >= 0) ::close(fd);
  }

  int fd = -1;
  std::string bytes;
  std::size_t keep;  // bytes to keep: all of them, or the tail
  bool keep_tail;
  bool overflowed = false;
  bool open = true;

  // Reads what is there now; marks the stream closed at its end.
  void drain() {
    std::array<char, 65536> buffer{};
    while (open) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) {
        append(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      } else if (got == 0) {
        open = false;
      } else if (errno != EINTR) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) open = false;
        return;
      }
    }
  }

  void append(std::string_view more) {
    bytes.append(more);
    if (bytes.size() <= keep) return;
    if (keep_tail) {
      bytes.erase(0, bytes.size() - keep);
    } else {
      overflowed = true;
      bytes.resize(keep);
    }
  }
};

// Waits up to one poll interval for output and reads it.
void drain_for_a_while(OutputStream& out, OutputStream& err) {
  std::array<pollfd, 2> watched{};
  std::array<OutputStream*, 2> streams{};
  nfds_t count = 0;
  for (OutputStream* stream : {&out, &err}) {
    if (!stream->open) continue;
    watched[count] = pollfd{stream->fd, POLLIN, 0};
    streams[count++] = stream;
  }
  const int ready = ::poll(watched.data(), count, static_cast<int>(kChildPollInterval.count()));
  if (ready <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (watched[i].revents != 0) streams[i]->drain();
  }
}

Result<pid_t> spawn_child(const ChildSettings& settings, const std::filesystem::path& audio,
                          const std::filesystem::path& model_dir, OutputStream& out, OutputStream& err) {
  std::array<int, 2> out_pipe{};
  std::array<int, 2> err_pipe{};
  if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) return system_error(errno);
  UniqueFd out_read(out_pipe[0]);
  UniqueFd out_write(out_pipe[1]);
  if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) return system_error(errno);
  UniqueFd err_read(err_pipe[0]);
  UniqueFd err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);

  std::vector<std::string> arguments{settings.executable.string(), kAnalyzeBeatsFlag, audio.string(),
                                     model_dir.string()};
  std::vector<std::string> environment = child_environment();
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, settings.executable.c_str(), &actions, nullptr, pointers(arguments).data(),
                                   pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return error("could not start analysis process: " + system_error_text(failed));

  for (int fd : {out_read.get(), err_read.get()}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  out.fd = out_read.release();
  err.fd = err_read.release();
  return pid;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string last_error_line(std::string_view error_output) {
  const std::string text = lossy_utf8(error_output);
  std::string_view trimmed = trim(text);
  if (trimmed.empty()) return "no output";
  const auto newline = trimmed.rfind('\n');
  std::string_view line = newline == std::string_view::npos ? trimmed : trimmed.substr(newline + 1);
  return std::string(line);
}

Result<Json> run_analysis_child(const ChildSettings& settings, const std::filesystem::path& audio,
                                const std::filesystem::path& model_dir) {
  OutputStream out(kMaxResultBytes, false);
  OutputStream err(kErrorTailBytes, true);
  auto spawned = spawn_child(settings, audio, model_dir, out, err);
  if (!spawned) return std::move(spawned).take_error();
  const pid_t pid = *spawned;

  const auto started = Clock::now();
  int status = 0;
  for (;;) {
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (waited == pid) break;
    if (Clock::now() - started > settings.time_limit) {
      (void)::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return error("Meter Line analysis timed out");
    }
    if (out.open || err.open) {
      drain_for_a_while(out, err);
    } else {
      ::usleep(static_cast<useconds_t>(std::chrono::microseconds(kChildPollInterval).count()));
    }
  }
  // Whatever the child wrote before it exited is in the pipes now; a stream
  // still held open by anything else is not waited for.
  out.drain();
  err.drain();

  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return error("Meter Line analysis failed: " + last_error_line(err.bytes));
  }
  if (out.overflowed) return error("Meter Line analysis printed more than a result");
  Json result;
  try {
    result = Json::parse(out.bytes);
  } catch (const Json::parse_error& failure) {
    return error(failure.what());
  }
  if (!result.is_object()) return error("Meter Line analysis did not print a result object");
  result["wallMs"] = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  return result;
}

}  // namespace corvalane::beat_analysis
