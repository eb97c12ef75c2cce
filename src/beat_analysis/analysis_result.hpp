// The object the analysis child prints: the fitted grid, its quality measures,
// the stage timings and the child's peak memory.
#pragma once

#include <chrono>

#include "beat_analysis/grid/regular_grid.hpp"
#include "common/json_text.hpp"

namespace corvalane::beat_analysis {

// The networks run while the track decodes, so the three overlap: decode is
// the wall time until the last sample is converted, mel and predict the time
// each network ran in all.
using StageClock = std::chrono::steady_clock;

// Milliseconds since `since`, as the stage timings count them.
inline double elapsed_ms(StageClock::time_point since) {
  return std::chrono::duration<double, std::milli>(StageClock::now() - since).count();
}

struct StageTimings {
  double decode_ms = 0.0;
  double mel_ms = 0.0;
  double predict_ms = 0.0;
};

struct AnalysisFacts {
  double analyzed_seconds = 0.0;  // mono samples after the 720 s cut / 22,050
  double duration_seconds = 0.0;  // the whole file
  grid::RegularGrid grid;         // after the kick refinement
  double phase_refine_ms = 0.0;
  double peak_rss_mb = 0.0;
  StageTimings timing;
};

// Keys sort themselves (byte order at every level); doubles are written in their
// shortest form by json_text, non-finite ones as null.
[[nodiscard]] Json analysis_result_json(const AnalysisFacts& facts);

// Maximum resident set size of this process in MiB; 0 when it cannot be read.
[[nodiscard]] double peak_rss_mb();

}  // namespace corvalane::beat_analysis
