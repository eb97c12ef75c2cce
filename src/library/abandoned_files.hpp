// The start-up sweep of temporary files that a killed run left behind: in the
// library, and in any one folder with its own temporary names.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvalane::library {

// Removes, from the library root and from each folder in it, the hidden
// temporary files (copies into a crate, order and job file replacements)
// that no running writer holds. Fails silently: a root that cannot be
// resolved or listed has nothing to sweep.
void remove_abandoned_temporaries();

// Removes, from `folder` alone, the temporary files whose names
// `is_temporary` accepts and that no running writer holds.
void remove_abandoned_temporaries(const std::filesystem::path& folder, bool (*is_temporary)(std::string_view name));

}  // namespace corvalane::library
