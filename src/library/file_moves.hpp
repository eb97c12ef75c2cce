// Renames and copies that never replace an existing entry.
#pragma once

#include <filesystem>

namespace corvalane::library {

// Both return 0, or the errno of the failure; EEXIST means something already
// sits at `to` (a dangling link included) and nothing was changed.

// Renames `from` to `to` unless `to` exists. Where the file system cannot
// refuse atomically, falls back to checking `to` first.
[[nodiscard]] int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies a regular file's content and permission bits into a new file at
// `to`. A copy that fails part way removes what it wrote.
[[nodiscard]] int copy_into_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvalane::library
