// Raw folder listings and type queries shared by the library commands.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace corvalane::library {

enum class ReadErrors { fail, skip };

// The names of a folder's entries as the disk holds them (bytes, maybe not
// UTF-8), without "." and "..". Failing to open the folder is always an
// error; a failure while reading it is one only with ReadErrors::fail.
Result<std::vector<std::string>> folder_entry_names(const std::filesystem::path& folder, ReadErrors read_errors);

// Type queries that follow links; false whenever the path cannot be queried.
bool is_folder(const std::filesystem::path& path);
bool is_regular(const std::filesystem::path& path);

// True when anything can be queried under `path` as the system resolves it
// (a dangling link counts as absent).
bool resolves(const std::filesystem::path& path);

// True when the folder holds an entry under that name, whatever it is (links
// not followed: a dangling link counts).
bool entry_exists(const std::filesystem::path& path);

}  // namespace corvalane::library
