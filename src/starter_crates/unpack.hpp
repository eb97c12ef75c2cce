// Unpacking a checked archive and moving its tracks into the new crate.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace corvalane::starter_crates {

inline constexpr std::size_t kMaxArchiveEntries = 2000;

// Lists the archive first: more than kMaxArchiveEntries entries, or sizes
// adding up to more than `archive_size` plus the disk reserve (the room the
// space check kept), refuse it before anything is written. Then extracts it
// into `staging` (which exists) with no file past its listed size, and moves
// every audio file and "CREDITS.txt" found there, flattened, into
// `crate_folder`. Links, FIFOs and hidden names are never moved. Returns the
// number of audio files moved; a refusal or a failed extraction is "The crate
// archive could not be unpacked: " and the reason. `moved` gets the name of
// every file moved into the crate, also when a later step fails, so that a
// failed download removes these and nothing else.
Result<std::size_t> unpack(const std::filesystem::path& extractor, const std::filesystem::path& archive,
                           std::uint64_t archive_size, const std::filesystem::path& staging,
                           const std::filesystem::path& crate_folder, std::vector<std::string>& moved);

}  // namespace corvalane::starter_crates
