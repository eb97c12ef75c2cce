// A song played without a click wanders around its tempo. The least-squares
// line then fits only the stretch its tight last pass kept, and the beats
// beyond it drift off the grid in runs. For such a song the straight line
// that holds the most beats near it serves better.
#pragma once

#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "beat_analysis/grid/robust_fit.hpp"

namespace corvalane::grid {

inline constexpr double kHeldS = 0.07;  // a beat this close to the grid sits on it for the ear

// Whether time t sits within kHeldS of the nearest beat of the grid offset + k × period.
[[nodiscard]] inline bool held_at(double t, double offset, double period) {
  return std::abs(t - (offset + grid_index(t, offset, period) * period)) <= kHeldS;
}

// The `times` held by the grid offset + k × period, in order.
[[nodiscard]] inline std::vector<double> times_held(double offset, double period, std::span<const double> times) {
  std::vector<double> held;
  for (const double t : times) {
    if (held_at(t, offset, period)) held.push_back(t);
  }
  return held;
}

// When the fitted line leaves a run of beats off to one side (the tempo
// wanders, rather than a few beats stray), the line that holds the most
// `times` within kHeldS, and of those the one whose outermost beats sit
// nearest it; nothing otherwise, or when that line loses a beat the fitted
// one holds. Its inliers are the times it holds.
[[nodiscard]] std::optional<GridFit> line_for_wandering_tempo(std::span<const double> times, const GridFit& fit);

}  // namespace corvalane::grid
