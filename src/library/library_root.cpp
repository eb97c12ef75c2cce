/*
 * Works out the library folder under the user's home and creates it when absent, so callers can
 * list it or create entries in it without checking first.
 */
#include "library/library_root.hpp"

#include "app/home_folder.hpp"
#include "common/system_error.hpp"

namespace corvalane {

Result<std::filesystem::path> root() {
  const auto home = home_folder();
  if (!home) return Error{"Music directory is unavailable"};
  std::filesystem::path folder = *home / "Music" / "Corvalane Crates";
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);  // mode 0777 less the umask
  if (failure) return system_error(failure);
  return folder;
}

}  // namespace corvalane
