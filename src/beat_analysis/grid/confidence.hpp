// Quality measures of a fitted grid against the tracker's beats, downbeats and logits.
#pragma once

#include <cstdint>
#include <span>

#include "beat_analysis/grid/regular_grid.hpp"
#include "beat_analysis/grid/robust_fit.hpp"

namespace corvalane::grid {

struct GridLine {
  double anchor_s;
  double period_s;
};

// Grid beat k's place in a bar of four, 0 to 3, for negative k too.
[[nodiscard]] inline unsigned residue4(std::int64_t k) { return static_cast<unsigned>(((k % 4) + 4) % 4); }

// Root mean square of the inliers' distances from their nearest grid beat, seconds.
[[nodiscard]] double inlier_rms(std::span<const GridPoint> inliers, GridLine grid);

// Phase mass, bar phase, margin and beat activation from the logits under the grid beats.
struct BarPhase {
  std::array<double, 4> phase_mass{};
  unsigned best = 0;
  double bar_margin = 0.0;
  double beat_activation = 0.0;
};
[[nodiscard]] BarPhase bar_phase_from_logits(GridLine grid, std::span<const float> beat_logits,
                                             std::span<const float> downbeat_logits);

[[nodiscard]] double downbeat_agreement(std::span<const float> downbeats, GridLine grid, unsigned bar_phase);
[[nodiscard]] double grid_fit(std::span<const float> beats, GridLine grid);
// In the grid's bpm, between the halves of the beats, each fitted near the
// period they were fitted at as a whole; NaN when either half cannot be.
[[nodiscard]] double tempo_drift_bpm(std::span<const double> beats, double period_s, double fitted_period_s);
[[nodiscard]] double overall_score(const Confidence& c);

// Earliest grid beat at or after 0 whose index has the bar phase as residue.
[[nodiscard]] double first_downbeat(GridLine grid, unsigned bar_phase);

}  // namespace corvalane::grid
