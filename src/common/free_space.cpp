/*
 * Multiplies the free block count by the fragment size, widening both to 64 bits first so that a
 * narrower type cannot overflow.
 */
#include "common/free_space.hpp"

#include <sys/statvfs.h>

namespace corvalane {

std::optional<std::uint64_t> available_bytes(const std::filesystem::path& path) {
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
}

}  // namespace corvalane
