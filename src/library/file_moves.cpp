#include "library/file_moves.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/unique_fd.hpp"

namespace corvalane::library {
namespace {

// Hidden, and no audio extension: never listed while it is being written.
constexpr std::string_view kCopyStem = ".corvalane-copy";

// The kernel copies (and may share extents) without the data passing through
// us; where it cannot between these two files, the caller copies by hand.
// Returns 0, the errno of the failure, or -1 when the kernel declined.
int copy_in_kernel(int from, int to) {
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  for (bool first = true;; first = false) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, kChunk, 0);
    if (copied == 0) return 0;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    // Declined before any byte moved: the offsets are untouched.
    if (first && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) return -1;
    return errno;
  }
}

int copy_content(int from, int to) {
  if (const int kernel = copy_in_kernel(from, to); kernel >= 0) return kernel;
  std::vector<char> buffer(1 << 18);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
    }
  }
}

}  // namespace

int copy_into_new_file(const std::filesystem::path& from, const std::filesystem::path& to, Durability durability,
                       const std::function<int(ino_t)>& before_placing) {
  // O_NONBLOCK: a FIFO named like a track must not stall the copy; it is
  // refused by the type check below.
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (source.get() < 0) return errno;
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;

  const mode_t permissions = info.st_mode & 0777;
  TemporaryFile copy;
  if (const int failure = copy.create(to.parent_path(), kCopyStem, permissions)) return failure;
  if (const int failure = copy_content(source.get(), copy.fd())) return failure;
  // The creation mode was reduced by the umask; the copy keeps the source's bits.
  if (::fchmod(copy.fd(), permissions) != 0) return errno;
  if (before_placing) {
    struct stat placed {};
    if (::fstat(copy.fd(), &placed) != 0) return errno;
    if (const int failure = before_placing(placed.st_ino)) return failure;
  }
  return copy.place(to, Placement::no_replace, durability);
}

}  // namespace corvalane::library
