/*
 * Reads and writes whole files through raw descriptors, reporting a failed call's errno as the
 * error. Replacing a file fills a temporary sibling through write_all and places it over the
 * target only once every byte is written. The path-based readers open first and check the type on
 * the open descriptor, so the file checked is the file read.
 */
#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/system_error.hpp"
#include "common/temporary_file.hpp"
#include "common/unique_fd.hpp"

namespace corvalane {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    // A write may take only part of the bytes; the view then shrinks to the rest and the loop goes
    // on.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode) {
  TemporaryFile temporary;
  // The sibling goes in the target's own folder because a rename cannot cross file systems.
  if (const int failure = temporary.create(path.parent_path(), path.filename().native(), mode.value_or(0666))) {
    return system_error(failure);
  }
  // A mode asked for is exact, whatever the umask.
  if (mode && ::fchmod(temporary.fd(), *mode) != 0) return system_error(errno);
  if (auto written = write_all(temporary.fd(), bytes); !written) return written;
  if (const int failure = temporary.place(path, Placement::replace)) return system_error(failure);
  return {};
}

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just after.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return system_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return system_error(errno);
  if (!S_ISREG(info.st_mode)) return system_error(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  // The size is only a first guess: a file under /proc reports 0 and is still read whole, since
  // the buffer grows as needed.
  return read_open_file(fd.get(), static_cast<std::size_t>(info.st_size));
}

Result<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return system_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return system_error(errno);
  if (!S_ISREG(info.st_mode)) return system_error(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return system_error(EFBIG);
  // One byte past the limit shows a file that grew beyond it.
  std::string bytes(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // With a limit of 100 the buffer holds 101 bytes: 100 filled is accepted, 101 is refused.
  if (filled > limit) return system_error(EFBIG);
  bytes.resize(filled);
  return bytes;
}

Result<std::string> read_open_file(int fd, std::size_t size) {
  std::string bytes;
  // One byte beyond the size lets the end of the file show without growing
  // (and copying) the whole buffer.
  bytes.resize(size + 1);
  std::size_t filled = 0;
  for (;;) {
    // For an expected size of 1000 the buffer starts at 1001 and normally never fills. If it does,
    // it grows to 1501 + 65536 = 67037 bytes; the added constant keeps tiny buffers from growing
    // in tiny steps.
    if (filled == bytes.size()) bytes.resize(bytes.size() * 3 / 2 + 65536);  // the file grew meanwhile
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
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
