/*
 * Finds the data folder and the executable's location, and supplies the open dialog for handles
 * that have none of their own.
 */
#include "app/app_handle.hpp"

#include <cstdlib>

#include "app/home_folder.hpp"
#include "common/system_error.hpp"

namespace corvalane {

Result<std::filesystem::path> default_data_dir() {
  std::filesystem::path base;
  // A relative or empty XDG_DATA_HOME is passed over in favour of the home folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const auto home = home_folder()) {
    base = *home / ".local" / "share";
  } else {
    // Never a shared folder such as /tmp: other users could plant files there.
    return Error{"No home folder for the application data: HOME is not set and the user database has none"};
  }
  return base / "audio.corvalane.desktop";
}

void AppHandle::show_open_dialog(const OpenDialog&, std::string_view, std::function<void(Result<DialogChoice>)> done) {
  // Runs before show_open_dialog returns, so the caller must be ready for the answer by then.
  done(Error{"File dialogs need the console window"});
}

Result<std::filesystem::path> executable_path() {
  std::error_code failure;
  auto self = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) return system_error(failure);
  return self;
}

std::filesystem::path executable_dir() {
  auto self = executable_path();
  // Without a readable link the working directory stands in.
  if (!self) return std::filesystem::current_path();
  return self->parent_path();
}

}  // namespace corvalane
