// Putting a downloaded package in place of the executable, atomically: a
// reader (or the next start) sees the old file or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvalane::updater {

// The running executable's path (readlink of /proc/self/exe). Resolve it at
// start-up: once the file has been replaced, the link names the deleted one.
Result<std::filesystem::path> running_executable_path();

// Checks the signature again, then writes the package to a temporary file in
// the executable's folder (mode 0755, synced) and renames it over
// `executable`, syncing the folder after. On any failure the temporary file
// is removed and the executable is left as it was.
Status install_update(std::string_view public_key, std::string_view signature, std::string_view package,
                      const std::filesystem::path& executable);

}  // namespace corvalane::updater
