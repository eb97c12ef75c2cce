// What a cache entry must hold before it is handed to the page: a grid that can be laid
// out (finite anchor, phase, tempo and duration) within a bounded number of beats. A
// damaged entry is then a miss and the track is analysed again, instead of the page
// laying out beats for ever.
#pragma once

#include "common/json_text.hpp"

namespace corvalane::beat_analysis {

// Longest track (s) and most beats a grid may describe: 220 BPM for more than seven
// hours. The page bounds what it reads the same way (web/analysis/gridCheck.ts).
inline constexpr double kMaxTrackSeconds = 24.0 * 3600.0;
inline constexpr double kMaxGridBeats = 100000.0;

[[nodiscard]] bool is_usable_entry(const Json& entry);

}  // namespace corvalane::beat_analysis
