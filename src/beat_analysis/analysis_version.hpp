// The analysis version text. It names the model and the grid fitting, is the
// "version" of every result and begins the first line of every cache key
// (followed there by the model files' digest, see cache_version), so changing
// either turns every cached analysis into a miss. The first-run step builds the
// same text for the learning tracks' shipped analyses.
#pragma once

#include <string>
#include <string_view>

namespace corvalane::beat_analysis {

// First twelve hexadecimal digits of the beat model's identifier.
inline constexpr std::string_view kBeatModelId = "a5f8d39d989f";
inline constexpr unsigned kGridVersion = 23;

inline std::string analysis_version() {
  return "meter-line-small@" + std::string(kBeatModelId) + "/grid-v" + std::to_string(kGridVersion);
}

}  // namespace corvalane::beat_analysis
