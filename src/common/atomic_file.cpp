#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <mutex>

#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

namespace corvalane {
namespace {

// Striped by path: distinct files rarely share a stripe, one file always does.
std::mutex& writer_lock_for(const std::filesystem::path& path) {
  static std::array<std::mutex, 64> stripes;
  return stripes[std::hash<std::string>{}(path.string()) % stripes.size()];
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode) {
  std::lock_guard guard(writer_lock_for(path));
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode.value_or(0666)));
  if (fd.get() < 0) return system_error(errno);
  const auto failed = [&temporary](int error) {
    ::unlink(temporary.c_str());
    return system_error(error);
  };
  // A mode asked for is exact, whatever the umask or an earlier ".tmp" file had.
  if (mode && ::fchmod(fd.get(), *mode) != 0) return failed(errno);
  if (auto written = write_all(fd.get(), bytes); !written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::fsync(fd.get()) != 0) return failed(errno);
  if (fd.close() != 0) return failed(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return failed(errno);
  return {};
}

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just after.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return system_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return system_error(errno);
  if (!S_ISREG(info.st_mode)) return system_error(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  std::string bytes;
  // One byte beyond the size lets the end of the file show without growing
  // (and copying) the whole buffer.
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 3 / 2 + 65536);  // the file grew meanwhile
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace corvalane
