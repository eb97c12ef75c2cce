// The per-crate order file ".corvalane-order.json": a JSON array of track
// file names, first track first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace corvalane::library {

inline constexpr std::string_view kOrderFileName = ".corvalane-order.json";

// The names in crate order: those the order file lists, at their first
// listing, then the rest in byte-wise order. Never fails; an unreadable or
// malformed order file counts as absent.
std::vector<std::string> ordered_tracks(const std::filesystem::path& crate_folder, std::vector<std::string> names);

// The order file's bytes: "[" and "]" on their own lines, one name a line
// indented by two spaces; "[]" when empty; no line break at the end.
std::string order_file_text(const std::vector<std::string>& names);

// Replaces the crate's order file through a temporary sibling (replace_file).
Status write_order_file(const std::filesystem::path& crate_folder, const std::vector<std::string>& names);

// The regular audio files of a crate folder (links followed) whose names are
// valid UTF-8, in no particular order.
Result<std::vector<std::string>> crate_track_files(const std::filesystem::path& crate_folder);

// Puts `name` (already in the folder) last in the crate's order.
Status append_track_order(const std::filesystem::path& crate_folder, std::string_view name);

// The closing step of an import: the crate's tracks as they are now, in the
// order file's order, with `added` (copied in by the import, in copy order)
// last unless the order file already places them (a reorder made while the
// import ran). The caller holds the library lock, so no reorder lands
// between reading the order and replacing it.
Status extend_track_order(const std::filesystem::path& crate_folder, const std::vector<std::string>& added);

}  // namespace corvalane::library
