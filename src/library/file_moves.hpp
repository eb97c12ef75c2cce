// Renames and copies that never replace an existing entry.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

#include "common/temporary_file.hpp"  // rename_no_replace

namespace corvalane::library {

// Copies a regular file's content and permission bits into a new file at
// `to`. Returns 0, or the errno of the failure; EEXIST means something
// already sits at `to` (a dangling link included) and nothing was changed.
// The copy is written to a hidden temporary file in `to`'s folder, synced
// and renamed in only when whole: a copy that fails, or a process killed
// part way, never leaves a short file under the track's name.
// With Durability::cached the copy is not synced before it is renamed in
// (a folder import's thousands of files at a plain copy's pace).
// `before_placing`, when given, is told the copy's inode once the copy is
// whole and before it takes its name; a non-zero errno from it ends the
// copy with that errno.
[[nodiscard]] int copy_into_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                     Durability durability = Durability::synced,
                                     const std::function<int(ino_t)>& before_placing = nullptr);

}  // namespace corvalane::library
