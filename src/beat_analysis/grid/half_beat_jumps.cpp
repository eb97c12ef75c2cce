#include "beat_analysis/grid/half_beat_jumps.hpp"

#include <cmath>
#include <vector>

#include "beat_analysis/grid/wandering_tempo.hpp"

namespace corvalane::grid {
namespace {

constexpr double kFewKept = 0.75;   // a fit keeping fewer of the beats may straddle a jump
constexpr double kNearlyAll = 0.9;  // the half-period grid keeps this many
constexpr double kTilt = 0.01;      // the straddling line's tempo is off by no more than this share

}  // namespace

std::optional<GridFit> line_across_half_beat_jumps(std::span<const double> times, const GridFit& fit) {
  const auto all = static_cast<double>(times.size());
  if (static_cast<double>(fit.inliers.size()) >= kFewKept * all) return std::nullopt;
  const std::optional<GridFit> halves = robust_fit(times, fit.period / 2.0);
  if (!halves || static_cast<double>(halves->inliers.size()) < kNearlyAll * all) return std::nullopt;
  const double period = 2.0 * halves->period;
  const double even = halves->offset;
  const double odd = halves->offset + halves->period;
  const std::vector<double> on_even = times_held(even, period, times);
  const std::vector<double> on_odd = times_held(odd, period, times);
  std::optional<GridFit> line = robust_fit(on_odd.size() > on_even.size() ? on_odd : on_even, period);
  if (!line || std::abs(line->period / fit.period - 1.0) > kTilt) return std::nullopt;
  return line;
}

}  // namespace corvalane::grid
