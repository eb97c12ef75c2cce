// The starter-crate manifest, fetched from the release base, and the archive
// description the page passes back to download one crate.
#pragma once

#include <cstdint>
#include <string>

#include "app/command_args.hpp"
#include "common/json_text.hpp"
#include "common/result.hpp"
#include "starter_crates/starter_settings.hpp"

namespace corvalane::starter_crates {

inline constexpr std::size_t kManifestLimit = std::size_t{4} << 20;  // 4 MiB; a longer body is cut there

struct StarterZip {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
};

// GETs base + "manifest.json" and parses it; a failed request is "Starter
// crates are unavailable offline", a body that does not parse the JSON
// reader's message. The manifest is also kept: downloads are checked against
// the one fetched last.
Result<OrderedJson> starter_crates_manifest(const StarterSettings& settings);

// Agrees to download `zip` for the crate `id` only when the manifest fetched
// here lists that crate with exactly this archive, and the archive lies under
// the release base: https, ".zip" at the end, no "..", no query or fragment,
// a 64-character digest. Else "The starter crate manifest is invalid".
// Without a manifest in hand it fetches one first.
Status check_archive(const std::string& id, const StarterZip& zip, const StarterSettings& settings);

}  // namespace corvalane::starter_crates

namespace corvalane::args {

template <>
struct Reader<starter_crates::StarterZip> {
  static Result<starter_crates::StarterZip> read(const Json& value);
};

}  // namespace corvalane::args
