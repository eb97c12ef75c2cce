// The archive extractor, bsdtar, run as a child process: first to list an
// archive's entries, then to unpack it into a staging folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace corvalane::starter_crates {

struct ArchiveListing {
  std::size_t entries = 0;
  std::uint64_t total_size = 0;    // the sizes the archive claims, summed
  std::uint64_t largest_size = 0;  // the largest one
  bool climbs_out = false;         // a name with a ".." component
};

// The listing's failure when the archive holds more than max_entries.
inline constexpr std::string_view kTooManyEntries = "too many entries";

// `bsdtar -tvf ARCHIVE`. Stops reading once more than `max_entries` entries
// showed. Fails with the system's text when bsdtar cannot start, else with a
// short text of our own (the caller words it for the user).
Result<ArchiveListing> list_archive(const std::filesystem::path& extractor, const std::filesystem::path& archive,
                                    std::size_t max_entries);

enum class Extraction { done, failed, file_too_large, through_link };

// `bsdtar -x -f ARCHIVE -C STAGING` with no file larger than `file_size_limit`
// (RLIMIT_FSIZE; SIGXFSZ ends it). An entry longer than listed, or one that
// would be written through a link, fails it with its own reason.
Result<Extraction> extract_archive(const std::filesystem::path& extractor, const std::filesystem::path& archive,
                                   const std::filesystem::path& staging, std::uint64_t file_size_limit);

struct ListedEntry {
  std::uint64_t size = 0;
  char type = '-';        // the mode's first letter: '-', 'd', 'l', 'h' …
  std::string_view name;  // for a link, without " -> target"
};

// One line of `bsdtar -tv` ("-rw-r--r--  0 owner group 12345 Jan  1 00:00
// name"), or nothing when the line does not read as one.
std::optional<ListedEntry> listed_entry(std::string_view line);

}  // namespace corvalane::starter_crates
