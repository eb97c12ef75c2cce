/*
 * Builds memory files whose content is frozen by kernel seals, and checks descriptors that claim
 * to be such files. Bytes arrive either by a plain write from a buffer or by a kernel-side copy
 * from disk, and the seals go on last because F_SEAL_WRITE ends all writing. Until a finished
 * descriptor is handed over, a UniqueFd owns it, so an early return closes a half-made one.
 */
#include "common/sealed_memfd.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

namespace corvalane {
namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

Result<int> new_sealable_memfd(const char* name) {
  // Without MFD_ALLOW_SEALING the memfd starts out with F_SEAL_SEAL set, and adding seals later
  // would fail.
  const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return system_error(errno);
  return fd;
}

}  // namespace

Result<int> new_answer_memfd() { return new_sealable_memfd("corvalane-answer"); }

Status seal_memfd(int fd) {
  if (::fcntl(fd, F_ADD_SEALS, kSeals) != 0) return system_error(errno);
  return {};
}

Result<int> sealed_memfd(std::string_view bytes, const char* name) {
  auto created = new_sealable_memfd(name);
  if (!created) return std::move(created).take_error();
  UniqueFd fd(*created);
  if (auto written = write_all(fd.get(), bytes); !written) return std::move(written).take_error();
  if (auto sealed = seal_memfd(fd.get()); !sealed) return std::move(sealed).take_error();
  // Gives up ownership, since the destructor would otherwise close the descriptor being returned.
  return fd.release();
}

Result<SealedBytes> sealed_copy_of_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just after.
  UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (source.get() < 0) return system_error(errno);
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return system_error(errno);
  // The check runs on the opened descriptor, not the path, so it covers the very file that is then
  // read.
  if (!S_ISREG(info.st_mode)) return system_error(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  auto copy = std::make_shared<UniqueFd>(::memfd_create("corvalane-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (copy->get() < 0) return system_error(errno);
  std::size_t copied = 0;
  // The null offset makes sendfile advance the source's own position, so each round resumes where
  // the last stopped. A 2.5 GiB file takes at least three rounds before a 0 ends the loop.
  for (;;) {
    // Until the end of the file, whatever its size was at the start.
    const ssize_t sent = ::sendfile(copy->get(), source.get(), nullptr, std::size_t{1} << 30);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (sent == 0) break;
    copied += static_cast<std::size_t>(sent);
  }
  if (::fcntl(copy->get(), F_ADD_SEALS, kSeals) != 0) return system_error(errno);
  return SealedBytes{std::move(copy), copied};
}

std::string sealed_content(const SealedBytes& sealed) {
  // mmap refuses a length of zero, so empty content is answered here.
  if (sealed.size == 0 || !sealed.fd) return {};
  void* mapped = ::mmap(nullptr, sealed.size, PROT_READ, MAP_SHARED, sealed.fd->get(), 0);
  if (mapped == MAP_FAILED) return {};
  std::string content(static_cast<const char*>(mapped), sealed.size);
  ::munmap(mapped, sealed.size);
  return content;
}

Status check_sealed_memfd(int fd, std::uint64_t length) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0) return Error{"The answer is not a sealed memory file"};
  if ((seals & kSeals) != kSeals) return Error{"The answer's memory file is not sealed"};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return system_error(errno);
  // Compared after the seals are confirmed, because only then can the size no longer change.
  if (static_cast<std::uint64_t>(info.st_size) != length) return Error{"The answer's length does not match"};
  return {};
}

}  // namespace corvalane
