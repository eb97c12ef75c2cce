#include "beat_analysis/grid/wandering_tempo.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvalane::grid {
namespace {

constexpr double kOffS = 0.04;            // further off than the fit's last pass keeps
constexpr std::size_t kWanderRun = 6;     // beats in a row off to one side that show the tempo wandering
constexpr double kPeriodReach = 0.005;    // periods searched, as a share of the fitted one
constexpr double kEndMoveS = 4 * kHeldS;  // and the ends of the line move no further than this
constexpr double kEndStepS = 0.001;       // how far the ends move from one period tried to the next
constexpr double kRoundingS = 1e-9;       // the band's edge beats sit on its edge

double offset_from(const GridFit& line, const GridPoint& p) { return p.t - (line.offset + p.k * line.period); }

// The longest run of beats in a row further than kOffS off the line on one
// side. Beats nearer the off-beat than the beat belong to no run and break none.
std::size_t longest_run_off(std::span<const GridPoint> points, const GridFit& fit) {
  std::size_t longest = 0;
  std::size_t run = 0;
  int side = 0;
  for (const GridPoint& p : points) {
    const double off = offset_from(fit, p);
    if (std::abs(off) > fit.period / 4.0) continue;
    if (std::abs(off) <= kOffS) {
      run = 0;
      side = 0;
      continue;
    }
    const int here = off > 0.0 ? 1 : -1;
    run = here == side ? run + 1 : 1;
    side = here;
    longest = std::max(longest, run);
  }
  return longest;
}

struct Band {
  std::size_t held = 0;
  double spread = 0.0;  // between the outermost beats it holds
  double centre = 0.0;  // offset of the line through its middle
};

// The band 2 × kHeldS wide over the offsets t − period × k that holds the
// most of them, and of those the tightest.
Band best_band(std::span<const GridPoint> points, double period, std::vector<double>& offsets) {
  offsets.clear();
  for (const GridPoint& p : points) offsets.push_back(p.t - period * p.k);
  std::sort(offsets.begin(), offsets.end());
  Band best;
  std::size_t last = 0;
  for (std::size_t first = 0; first < offsets.size(); ++first) {
    last = std::max(last, first);
    while (last + 1 < offsets.size() && offsets[last + 1] - offsets[first] <= 2.0 * kHeldS) ++last;
    const Band here{last - first + 1, offsets[last] - offsets[first], (offsets[first] + offsets[last]) / 2.0};
    if (here.held > best.held || (here.held == best.held && here.spread < best.spread)) best = here;
  }
  return best;
}

}  // namespace

std::optional<GridFit> line_for_wandering_tempo(std::span<const double> times, const GridFit& fit) {
  std::vector<GridPoint> points;
  points.reserve(times.size());
  for (double t : times) points.push_back({grid_index(t, fit.offset, fit.period), t});
  if (points.size() < kMinFitBeats || longest_run_off(points, fit) < kWanderRun) return std::nullopt;

  const auto [first, last] = std::minmax_element(points.begin(), points.end(),
                                                 [](const GridPoint& a, const GridPoint& b) { return a.k < b.k; });
  const double beats_spanned = std::max(1.0, last->k - first->k);
  const double reach = std::min(kPeriodReach * fit.period, kEndMoveS / beats_spanned);
  const double step = kEndStepS / beats_spanned;
  Band best;
  double best_period = fit.period;
  std::vector<double> offsets;
  offsets.reserve(points.size());
  for (double p = fit.period - reach; p <= fit.period + reach; p += step) {
    const Band band = best_band(points, p, offsets);
    if (band.held > best.held || (band.held == best.held && band.spread < best.spread)) {
      best = band;
      best_period = p;
    }
  }
  GridFit line{best.centre, best_period, {}};
  for (const GridPoint& p : points) {
    const bool held_now = std::abs(offset_from(line, p)) <= kHeldS + kRoundingS;
    if (!held_now && std::abs(offset_from(fit, p)) <= kHeldS) return std::nullopt;
    if (held_now) line.inliers.push_back(p);
  }
  return line;
}

}  // namespace corvalane::grid
