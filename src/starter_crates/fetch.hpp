// Downloading one starter crate's archive to disk while checking it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.hpp"
#include "starter_crates/manifest.hpp"
#include "starter_crates/starter_settings.hpp"

namespace corvalane::starter_crates {

// Streams zip.url into a new file at `archive` (created exclusively, owner
// only), feeding the digest as it goes; `written` hears each piece's length.
// Reads at most size + 1 bytes. Fails with curl's text, "cancelled" once
// cancel_starter_crate names `id` (also while the server sends nothing), or
// "The download failed its checksum" unless exactly `size` bytes with the
// digest `sha256` (lower-case hex, compared exactly) arrived.
Status fetch(const StarterZip& zip, const std::filesystem::path& archive, const std::string& id,
             const std::function<void(std::size_t)>& written, const StarterSettings& settings);

}  // namespace corvalane::starter_crates
