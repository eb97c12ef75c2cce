// Putting a downloaded package in place of the executable, atomically: a
// reader (or the next start) sees the old file or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvalane::updater {

// Checks the signature again, then writes the package to the executable's
// ".tmp" sibling (mode 0755, synced) and renames it over `executable`, syncing
// the folder after. On any failure the temporary file is removed and the
// executable is left as it was.
Status install_update(std::string_view public_key, std::string_view signature, std::string_view package,
                      const std::filesystem::path& executable);

}  // namespace corvalane::updater
