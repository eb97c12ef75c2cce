// Which files an import copies: the given paths checked and folders walked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/free_space.hpp"
#include "common/result.hpp"

namespace corvalane::folder_import {

struct Source {
  std::filesystem::path path;
  std::uint64_t size = 0;  // as listed; 0 when unreadable
};
using SourceList = std::vector<Source>;

inline constexpr int kMaxDepth = 6;  // folder levels below a given folder
inline constexpr std::size_t kMaxFiles = 5000;

// The audio files of `paths` (files as given, folders walked), after the
// checks: nothing inside the library or holding it, at least one file, room
// for all of them plus the reserve.
Result<SourceList> collect_sources(const std::vector<std::string>& paths, const std::filesystem::path& root,
                                   const FreeSpaceQuery& free_space = available_bytes);

// Appends the audio files of `folder` (and its sub-folders down to kMaxDepth)
// in lower-case name order, depth first; hidden names and links are skipped.
Status collect(const std::filesystem::path& folder, int depth, SourceList& list);

}  // namespace corvalane::folder_import
