/*
 * Makes the sealed memory file that carries an answer's bytes and, at the other end, checks such a
 * file. Both functions use one seal set, so what the first returns passes the second for the same
 * length.
 */
#include "web_extension/sealed_memfd.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

namespace corvalane {
namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

}  // namespace

Result<int> sealed_memfd(std::string_view bytes) {
  UniqueFd fd(::memfd_create("corvalane-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) return system_error(errno);
  // Must come before the seals: once F_SEAL_WRITE is on, every write to the file fails.
  if (auto written = write_all(fd.get(), bytes); !written) return std::move(written).take_error();
  if (::fcntl(fd.get(), F_ADD_SEALS, kSeals) != 0) return system_error(errno);
  return fd.release();
}

Status check_sealed_memfd(int fd, std::uint64_t length) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0) return Error{"The answer is not a sealed memory file"};
  // Extra seals pass; one of the four missing does not.
  if ((seals & kSeals) != kSeals) return Error{"The answer's memory file is not sealed"};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return system_error(errno);
  if (static_cast<std::uint64_t>(info.st_size) != length) return Error{"The answer's length does not match"};
  return {};
}

}  // namespace corvalane
