#include "library/file_moves.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE (glibc 2.28+)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/unique_fd.hpp"

namespace corvalane::library {
namespace {

int copy_content(int from, int to) {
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

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int failure = errno;
  // EINVAL/ENOSYS: the file system or kernel has no RENAME_NOREPLACE. The
  // check below leaves a window, but only for such file systems.
  if (failure != EINVAL && failure != ENOSYS) return failure;
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int copy_into_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // O_NONBLOCK: a FIFO named like a track must not stall the copy; it is
  // refused by the type check below.
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (source.get() < 0) return errno;
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;

  // O_EXCL also refuses a dangling link instead of creating its target.
  const mode_t permissions = info.st_mode & 0777;
  UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions));
  if (target.get() < 0) return errno;
  int failure = copy_content(source.get(), target.get());
  // The creation mode was reduced by the umask; the copy keeps the source's bits.
  if (failure == 0 && ::fchmod(target.get(), permissions) != 0) failure = errno;
  if (target.close() != 0 && failure == 0) failure = errno;
  if (failure != 0) ::unlink(to.c_str());
  return failure;
}

}  // namespace corvalane::library
