/*
 * Fits evenly spaced beats, t = offset + k × period, to a list of beat times that may hold strays.
 * The median interval centres a search for the period at which the beats agree best in phase, and
 * the angle of their summed phasors gives the first offset. From that start, passes of inlier
 * selection and least squares refine the line, each selecting against the line the pass before
 * left. Times are taken to be in ascending order, since the first and last give the track's span.
 */
#include "beat_analysis/grid/robust_fit.hpp"

#include <algorithm>
#include <compare>
#include <numbers>

#include "beat_analysis/grid/turn_phasor.hpp"

namespace corvalane::grid {
namespace {

constexpr double kSearchStepScale = 0.02;  // step × span ÷ m² — keeps phase error over the track small
constexpr double kEdgeSearchSpan = 0.10;   // how far past the window a search that ends on its edge goes
constexpr double kPassToleranceS[] = {0.10, 0.06, kInlierToleranceS};

bool usable_period(double p) { return std::isfinite(p) && p > 0.0; }

Phasor sum_phasors(std::span<const double> times, double period) {
  Phasor sum;
  for (double t : times) {
    const Phasor phasor = turn_phasor(t / period);
    sum.c += phasor.c;
    sum.s += phasor.s;
  }
  return sum;
}

double coherence(std::span<const double> times, double period) {
  const Phasor sum = sum_phasors(times, period);
  // Close to 1 when the beats share one phase, close to 0 when their phases cancel out. The list
  // must not be empty, as its size is the divisor.
  return std::hypot(sum.c, sum.s) / static_cast<double>(times.size());
}

// Phase-coherence search over candidate periods; nothing when the step is degenerate.
std::optional<double> search_period(std::span<const double> times, double median, double search_span) {
  const double lo = (1.0 - search_span) * median;
  const double hi = (1.0 + search_span) * median;
  const double span = times.back() - times.front();
  // One step moves the phase of the last beat relative to the first by about 0.02 of a turn. With
  // a 0.5 s median over 200 s the step is 0.02 × 0.25 ÷ 200 = 0.000025 s.
  const double step = kSearchStepScale * median * median / std::max(span, median);
  if (!usable_period(lo) || !std::isfinite(step) || step <= 0.0) return std::nullopt;

  double best_r = -1.0;
  double best_p = lo;
  double last_p = lo;
  for (double p = lo; p <= hi; p += step) {
    const double r = coherence(times, p);
    if (r > best_r) {
      best_r = r;
      best_p = p;
    }
    last_p = p;
    if (p + step == p) break;  // a step below the resolution of p would never advance
  }
  // A best period on the window's edge is no maximum: the median interval was
  // biased (beats the tracker split or merged), so the search goes on past it.
  const double direction = best_p == lo ? -1.0 : best_p == last_p ? 1.0 : 0.0;
  // With a 0.5 s median and a search_span of 0.04, a best period at the upper edge, about 0.52 s,
  // lets the search run on to 0.55 s.
  const double limit = (1.0 + direction * std::max(kEdgeSearchSpan, search_span)) * median;
  for (double p = best_p + direction * step; direction != 0.0 && (p - limit) * direction <= 0.0;
       p += direction * step) {
    const double r = coherence(times, p);
    if (r > best_r) {
      best_r = r;
      best_p = p;
    }
  }
  return best_p;
}

std::vector<GridPoint> select_inliers(std::span<const double> times, double offset, double period, double tol) {
  std::vector<GridPoint> inliers;
  for (double t : times) {
    const double k = grid_index(t, offset, period);
    if (std::abs(t - (offset + k * period)) <= tol) inliers.push_back({k, t});
  }
  return inliers;
}

// Least squares t = offset + k × period; nothing when it is degenerate.
std::optional<GridFit> least_squares(std::vector<GridPoint> inliers) {
  double k_mean = 0.0;
  double t_mean = 0.0;
  for (const GridPoint& p : inliers) {
    k_mean += p.k;
    t_mean += p.t;
  }
  k_mean /= static_cast<double>(inliers.size());
  t_mean /= static_cast<double>(inliers.size());
  double skt = 0.0;
  double skk = 0.0;
  for (const GridPoint& p : inliers) {
    skt += (p.k - k_mean) * (p.t - t_mean);
    skk += (p.k - k_mean) * (p.k - k_mean);
  }
  const double period = skt / skk;
  // If all inliers share one k, both sums are zero and the quotient is NaN, which is rejected
  // here.
  if (!usable_period(period)) return std::nullopt;
  return GridFit{t_mean - k_mean * period, period, std::move(inliers)};
}

}  // namespace

double median_interval(std::span<const double> times) {
  if (times.size() < 2) return 0.0;
  std::vector<double> intervals(times.size() - 1);
  for (std::size_t i = 0; i + 1 < times.size(); ++i) intervals[i] = times[i + 1] - times[i];
  // A total order keeps the sort valid even if an interval is NaN, which plain < would not.
  std::sort(intervals.begin(), intervals.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  // For an even number of intervals this takes the upper middle one: 5 beats give 4 intervals and
  // index 2.
  return intervals[(times.size() - 1) / 2];
}

std::optional<GridFit> robust_fit(std::span<const double> times) {
  if (times.size() < kMinFitBeats) return std::nullopt;
  return robust_fit(times, median_interval(times));
}

std::optional<GridFit> robust_fit(std::span<const double> times, double typical_interval, double span) {
  if (times.size() < kMinFitBeats) return std::nullopt;
  if (!usable_period(typical_interval) || !std::isfinite(times.back() - times.front())) return std::nullopt;

  const std::optional<double> period = search_period(times, typical_interval, span);
  if (!period) return std::nullopt;
  const Phasor sum = sum_phasors(times, *period);
  const double theta = std::atan2(sum.s, sum.c);

  // The angle lies within half a turn of zero, so the offset can be negative: −π/2 at a 0.5 s
  // period gives −0.125 s.
  GridFit fit{theta / (2.0 * std::numbers::pi) * *period, *period, {}};
  bool first_pass = true;
  for (double tol : kPassToleranceS) {
    std::vector<GridPoint> inliers = select_inliers(times, fit.offset, fit.period, tol);
    if (inliers.size() < kMinFitBeats) {
      if (first_pass) return std::nullopt;
      // A later pass that keeps too few beats falls back on the previous pass's line and inliers.
      return fit;
    }
    std::optional<GridFit> next = least_squares(std::move(inliers));
    if (!next) return std::nullopt;
    fit = std::move(*next);
    first_pass = false;
  }
  return fit;
}

}  // namespace corvalane::grid
