/*
 * Provides two locks: a mutex between threads of this process, and a file lock between processes
 * that lasts as long as its object.
 */
#include "library/library_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace corvalane::library {

namespace {
constexpr char kLockFileName[] = ".corvalane-library.lock";
}  // namespace

std::mutex& library_lock() {
  static std::mutex lock;  // created on first use
  return lock;
}

LibraryFileLock::LibraryFileLock(const std::filesystem::path& root)
    : fd_(::open((root / kLockFileName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
  if (fd_.get() < 0) return;
  // A signal can interrupt the wait, so it is taken up again.
  while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace corvalane::library
