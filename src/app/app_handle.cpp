#include "app/app_handle.hpp"

#include <sys/statvfs.h>

#include <cstdlib>

#include "common/system_error.hpp"

namespace corvalane {

std::filesystem::path default_data_dir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "audio.corvalane.desktop";
}

std::optional<std::uint64_t> AppHandle::available_space(const std::filesystem::path& path) const {
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

Result<std::filesystem::path> executable_path() {
  std::error_code failure;
  auto self = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) return system_error(failure);
  return self;
}

std::filesystem::path executable_dir() {
  auto self = executable_path();
  if (!self) return std::filesystem::current_path();
  return self->parent_path();
}

}  // namespace corvalane
