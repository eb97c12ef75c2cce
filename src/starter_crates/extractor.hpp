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
};

// `bsdtar -tvf ARCHIVE`. Stops reading once more than `max_entries` entries
// showed. Fails with the system's text when bsdtar cannot start, else with a
// short text of our own (the caller words it for the user).
Result<ArchiveListing> list_archive(const std::filesystem::path& extractor, const std::filesystem::path& archive,
                                    std::size_t max_entries);

// `bsdtar -x -f ARCHIVE -C STAGING` with no file larger than `file_size_limit`
// (RLIMIT_FSIZE; SIGXFSZ ends it). True when it exited with status 0.
Result<bool> extract_archive(const std::filesystem::path& extractor, const std::filesystem::path& archive,
                             const std::filesystem::path& staging, std::uint64_t file_size_limit);

// The size field of one line of `bsdtar -tv`, or nothing when the line does
// not read as one.
std::optional<std::uint64_t> listed_size(std::string_view line);

}  // namespace corvalane::starter_crates
