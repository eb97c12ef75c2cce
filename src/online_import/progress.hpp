// The downloader's progress lines, as its progress template writes them:
// "CVPROGRESS:" percent text "|" seconds left.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvalane::online_import {

struct ProgressLine {
  float percent = 0;                         // 0 to 100
  std::optional<std::uint64_t> eta_seconds;  // absent when the downloader had no estimate
};

// Nothing for any other line, and for a percent that does not read as a
// number ("N/A", "nan").
std::optional<ProgressLine> parse_progress(std::string_view line);

}  // namespace corvalane::online_import
