#include "starter_crates/extractor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

extern char** environ;

namespace corvalane::starter_crates {
namespace {

// Under the C locale bsdtar skips every name that is not ASCII and fails.
constexpr char kLocale[] = "LC_ALL=C.UTF-8";

struct Child {
  pid_t pid = -1;
  UniqueFd output{-1};  // its standard output, when asked for
  UniqueFd errors{-1};  // its standard error: a pipe, never a file the size limit would apply to
};

std::vector<std::string> child_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LC_ALL=", 7) != 0) out.emplace_back(*entry);
  }
  out.emplace_back(kLocale);
  return out;
}

// Starts the extractor in a process group of its own, standard input from
// /dev/null. Everything the child does between fork and exec is a plain
// system call: the parent has other threads.
Result<Child> start(const std::filesystem::path& extractor, std::vector<std::string> arguments, bool capture_output,
                    std::optional<std::uint64_t> file_size_limit) {
  std::vector<std::string> environment = child_environment();
  std::vector<char*> argv{const_cast<char*>(extractor.c_str())};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  UniqueFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_input.get() < 0) return system_error(errno);
  int pipe_ends[2] = {-1, -1};
  if (capture_output && ::pipe2(pipe_ends, O_CLOEXEC) != 0) return system_error(errno);
  UniqueFd read_end(pipe_ends[0]);
  UniqueFd write_end(pipe_ends[1]);
  int error_ends[2];
  if (::pipe2(error_ends, O_CLOEXEC) != 0) return system_error(errno);
  UniqueFd error_read(error_ends[0]);
  UniqueFd error_write(error_ends[1]);
  int exec_report[2];  // tells the parent why exec failed
  if (::pipe2(exec_report, O_CLOEXEC) != 0) return system_error(errno);
  UniqueFd report_read(exec_report[0]);
  UniqueFd report_write(exec_report[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return system_error(errno);
  if (pid == 0) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);  // the pool threads block SIGPIPE
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &fallback, nullptr);
    ::sigaction(SIGPIPE, &fallback, nullptr);
    if (file_size_limit) {
      const rlimit limit{*file_size_limit, *file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::dup2(null_input.get(), 0);
    if (capture_output) ::dup2(write_end.get(), 1);
    ::dup2(error_write.get(), 2);
    ::execve(argv[0], argv.data(), envp.data());
    const int failure = errno;
    (void)!::write(report_write.get(), &failure, sizeof failure);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from here, so the group exists whichever side runs first
  (void)report_write.close();
  if (capture_output) (void)write_end.close();
  (void)error_write.close();
  int failure = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  if (got == sizeof failure) {
    ::waitpid(pid, nullptr, 0);
    return system_error(failure);
  }
  return Child{pid, std::move(read_end), std::move(error_read)};
}

// Reads the child's output until both streams end, handing standard output
// to `on_output` (which returns false to stop listening) and passing its
// error lines on to ours.
std::string drain(Child& child, const std::function<bool(std::string_view)>& on_output) {
  pollfd streams[2] = {{child.output.get(), POLLIN, 0}, {child.errors.get(), POLLIN, 0}};
  std::string errors;
  char buffer[65536];
  while (streams[0].fd >= 0 || streams[1].fd >= 0) {
    if (::poll(streams, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      const ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        streams[i].fd = -1;
        continue;
      }
      const std::string_view piece(buffer, static_cast<std::size_t>(got));
      if (i == 1) {
        if (errors.size() < 65536) errors.append(piece);
      } else if (!on_output(piece)) {
        ::kill(-child.pid, SIGKILL);  // no reason to read the rest
        streams[0].fd = -1;
      }
    }
  }
  if (!errors.empty()) std::fprintf(stderr, "[starter] the extractor said: %s", errors.c_str());
  return errors;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::optional<ListedEntry> listed_entry(std::string_view line) {
  // Mode, links, owner, group, size, month, day, time or year, then the name.
  std::size_t at = 0;
  std::string_view fields[8];
  for (auto& field : fields) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) return std::nullopt;
    field = line.substr(at, end - at);
    at = end;
  }
  ListedEntry entry;
  const std::string_view size = fields[4];
  const auto [stop, failure] = std::from_chars(size.data(), size.data() + size.size(), entry.size);
  if (failure != std::errc() || stop != size.data() + size.size() || fields[0].empty()) return std::nullopt;
  entry.type = fields[0][0];
  if (at < line.size()) ++at;  // the one space before the name
  entry.name = line.substr(at);
  if (entry.type == 'l' || entry.type == 'h') {
    const std::size_t arrow = entry.name.find(entry.type == 'l' ? " -> " : " link to ");
    if (arrow != std::string_view::npos) entry.name = entry.name.substr(0, arrow);
  }
  return entry;
}

namespace {

bool climbs_out(std::string_view name) {
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    if (name.substr(at, end - at) == "..") return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

Result<ArchiveListing> list_archive(const std::filesystem::path& extractor, const std::filesystem::path& archive,
                                    std::size_t max_entries) {
  auto child = start(extractor, {"-tvf", archive.string()}, true, std::nullopt);
  if (!child) return std::move(child).take_error();
  ArchiveListing listing;
  std::string pending;
  std::optional<std::string> problem;
  drain(*child, [&](std::string_view piece) {
    pending.append(piece);
    for (std::size_t end; !problem && (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const auto entry = listed_entry(std::string_view(pending).substr(0, end));
      if (!entry) {
        problem = "an entry that does not list";
      } else if (++listing.entries > max_entries) {
        problem = std::string(kTooManyEntries);
      } else {
        listing.total_size += entry->size;
        listing.largest_size = std::max(listing.largest_size, entry->size);
        listing.climbs_out = listing.climbs_out || climbs_out(entry->name);
      }
    }
    return !problem;
  });
  const int status = wait_for(child->pid);
  if (problem) return Error{*problem};
  if (!pending.empty()) return Error{"an entry that does not list"};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error{"the archive does not list"};
  return listing;
}

Result<Extraction> extract_archive(const std::filesystem::path& extractor, const std::filesystem::path& archive,
                                   const std::filesystem::path& staging, std::uint64_t file_size_limit) {
  auto child = start(extractor, {"-x", "-f", archive.string(), "-C", staging.string()}, false, file_size_limit);
  if (!child) return std::move(child).take_error();
  const std::string said = drain(*child, [](std::string_view) { return true; });
  const int status = wait_for(child->pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Extraction::done;
  // bsdtar's own words: an entry cut at its listed size, a write through a link.
  if ((WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) || said.find("Too much data") != std::string::npos) {
    return Extraction::file_too_large;
  }
  return said.find("through symlink") != std::string::npos ? Extraction::through_link : Extraction::failed;
}

}  // namespace corvalane::starter_crates
