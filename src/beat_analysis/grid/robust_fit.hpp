// Fits a strictly regular grid (offset + k * period) to event times that may
// jitter, miss beats or carry extra ones.
#pragma once

#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace corvalane::grid {

struct GridPoint {
  double k;  // grid index
  double t;  // detected time, seconds
};

struct GridFit {
  double offset;  // seconds
  double period;  // seconds
  std::vector<GridPoint> inliers;
};

inline constexpr std::size_t kMinFitBeats = 8;
inline constexpr double kInlierToleranceS = 0.04;  // a fit's inliers lie this close to its grid

// Nearest index of a grid to time t, halves away from zero.
[[nodiscard]] inline double grid_index(double t, double offset, double period) {
  return std::round((t - offset) / period);
}

// Median of the intervals between neighbouring times; 0 for fewer than two.
[[nodiscard]] double median_interval(std::span<const double> times);

// Nothing when there are too few times, or the input is degenerate (zero or
// non-finite intervals), so the search never runs without end.
[[nodiscard]] std::optional<GridFit> robust_fit(std::span<const double> times);
// The same search around a given interval instead of the median one, within
// ±`span` of it (a share), for beats the tracker kept only some of or mistimed.
[[nodiscard]] std::optional<GridFit> robust_fit(std::span<const double> times, double typical_interval,
                                                double span = 0.03);

}  // namespace corvalane::grid
