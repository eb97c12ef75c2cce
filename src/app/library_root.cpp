/*
 * Builds the library folder's path under the user's home and creates what is missing of it on each
 * call. Without a home, root() returns an error before it touches the disk.
 */
#include "app/library_root.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "common/system_error.hpp"

namespace corvalane {
namespace {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null, so both
  // are tested.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return found->pw_dir;
}

}  // namespace

Result<std::filesystem::path> root() {
  const auto home = home_folder();
  if (!home) return Error{"Music directory is unavailable"};
  std::filesystem::path folder = *home / "Music" / "Corvalane Crates";
  std::error_code failure;
  // A folder that already exists leaves failure clear.
  std::filesystem::create_directories(folder, failure);  // mode 0777 less the umask
  if (failure) return system_error(failure);
  return folder;
}

}  // namespace corvalane
