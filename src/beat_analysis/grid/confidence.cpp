/*
 * Scores how well a fitted beat grid agrees with the tracker's beats, downbeats and logits, and
 * finds where its first bar begins. Grid beat k lies at anchor + k * period, and its residue
 * modulo 4 is its place in the bar. The logits give each residue a mass, and the heaviest becomes
 * the bar phase that the downbeat agreement and first downbeat take as input. The separate
 * measures meet in one score from 0 to 1. The functions keep no state, and a usable grid needs a
 * positive period.
 */
#include "beat_analysis/grid/confidence.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

namespace corvalane::grid {
namespace {

constexpr int kLogitWindowFrames = 2;  // ±2 frames (±40 ms) around a grid beat
constexpr double kDownbeatToleranceS = 0.07;
constexpr double kGridFitToleranceS = 0.035;
constexpr double kActivationShare = 0.7;  // the strongest 70 % of grid beats

// σ of the largest logit in the window; 0 when the window is empty or the maximum not finite.
double window_probability(std::span<const float> logits, std::int64_t frame) {
  const std::int64_t size = static_cast<std::int64_t>(logits.size());
  // Clamping lets a beat at the very end still count: with 100 frames, frame 100 reads frames 98
  // and 99.
  const std::int64_t from = std::max<std::int64_t>(frame - kLogitWindowFrames, 0);
  const std::int64_t to = std::min<std::int64_t>(frame + kLogitWindowFrames, size - 1);
  if (from > to) return 0.0;
  double largest = -std::numeric_limits<double>::infinity();
  for (std::int64_t f = from; f <= to; ++f) {
    const double x = logits[static_cast<std::size_t>(f)];
    // std::max would silently pass over a NaN here, so one NaN voids the whole window instead.
    if (std::isnan(x)) return 0.0;
    largest = std::max(largest, x);
  }
  if (!std::isfinite(largest)) return 0.0;
  return 1.0 / (1.0 + std::exp(-largest));
}

}  // namespace

double inlier_rms(std::span<const GridPoint> inliers, GridLine grid) {
  if (inliers.empty()) return 0.0;
  double sum = 0.0;
  for (const GridPoint& p : inliers) {
    const double k = grid_index(p.t, grid.anchor_s, grid.period_s);
    const double r = p.t - (grid.anchor_s + k * grid.period_s);
    sum += r * r;
  }
  return std::sqrt(sum / static_cast<double>(inliers.size()));
}

BarPhase bar_phase_from_logits(GridLine grid, std::span<const float> beat_logits,
                               std::span<const float> downbeat_logits) {
  const double a = grid.anchor_s;
  const double p = grid.period_s;
  const double end_s = static_cast<double>(beat_logits.size()) / kLogitFps;
  // The first beat at or after time 0 can have a negative index: anchor 1.2 and period 0.5 give k
  // = -2, at 0.2 s.
  const auto k_first = static_cast<std::int64_t>(std::ceil(-a / p));
  const auto k_last = static_cast<std::int64_t>(std::floor((end_s - a) / p));

  BarPhase out;
  std::vector<double> beat_probs;
  if (k_last >= k_first) beat_probs.reserve(static_cast<std::size_t>(k_last - k_first + 1));
  for (std::int64_t k = k_first; k <= k_last; ++k) {
    const double time = a + static_cast<double>(k) * p;
    const auto frame = static_cast<std::int64_t>(std::round(time * kLogitFps));
    out.phase_mass[residue4(k)] += window_probability(downbeat_logits, frame);
    beat_probs.push_back(window_probability(beat_logits, frame));
  }

  std::array<unsigned, 4> order{0, 1, 2, 3};
  // The stable sort gives equal masses to the lower residue, so the result is repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [&](unsigned x, unsigned y) { return out.phase_mass[x] > out.phase_mass[y]; });
  out.best = order[0];
  const double top = out.phase_mass[order[0]];
  // Relative lead over the runner-up: masses 8 and 2 give 0.75, a tie gives 0.
  out.bar_margin = top > 0.0 ? (top - out.phase_mass[order[1]]) / top : 0.0;

  if (!beat_probs.empty()) {
    std::sort(beat_probs.begin(), beat_probs.end(), std::greater<>());
    // Averaging only the strongest beats keeps quiet passages from dragging the value down. The
    // count rounds up, so 9 beats use 7.
    const auto h = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::ceil(kActivationShare * static_cast<double>(beat_probs.size()))));
    out.beat_activation =
        std::accumulate(beat_probs.begin(), beat_probs.begin() + static_cast<std::ptrdiff_t>(h), 0.0) /
        static_cast<double>(h);
  }
  return out;
}

double downbeat_agreement(std::span<const float> downbeats, GridLine grid, unsigned bar_phase) {
  if (downbeats.empty()) return 0.0;
  std::size_t agree = 0;
  for (float d32 : downbeats) {
    const double d = d32;
    const double k = grid_index(d, grid.anchor_s, grid.period_s);
    // A downbeat must pass both tests: one exactly on a grid beat still fails if that beat has
    // another residue.
    const bool on_phase = residue4(static_cast<std::int64_t>(k)) == bar_phase;
    if (on_phase && std::abs(d - (grid.anchor_s + k * grid.period_s)) <= kDownbeatToleranceS) ++agree;
  }
  return static_cast<double>(agree) / static_cast<double>(downbeats.size());
}

double grid_fit(std::span<const float> beats, GridLine grid) {
  if (beats.empty()) return 0.0;
  std::size_t near = 0;
  for (float b32 : beats) {
    const double t = b32;
    const double k = grid_index(t, grid.anchor_s, grid.period_s);
    if (std::abs(t - (grid.anchor_s + k * grid.period_s)) <= kGridFitToleranceS) ++near;
  }
  return static_cast<double>(near) / static_cast<double>(beats.size());
}

double tempo_drift_bpm(std::span<const double> beats, double period_s, double fitted_period_s) {
  // A half searched afresh around its own median interval can settle on two
  // thirds or twice the beat and read a steady track as drifting by tens of bpm.
  const std::size_t half = beats.size() / 2;
  const auto first = robust_fit(beats.first(half), fitted_period_s);
  const auto second = robust_fit(beats.subspan(half), fitted_period_s);
  if (!first || !second) return std::numeric_limits<double>::quiet_NaN();
  // The fit may have run at a multiple of the grid's period. With grid period 0.5 and fitted
  // period 1.0, a half fitted at 1.0 reads as 120 bpm, not 60.
  const double per_grid_beat = period_s / fitted_period_s;
  return std::abs(60.0 / (per_grid_beat * first->period) - 60.0 / (per_grid_beat * second->period));
}

double overall_score(const Confidence& c) {
  constexpr double kMarginCap = 0.6;
  // The weights sum to 1, and a margin of 0.6 already earns its full share.
  const double weighted = 0.35 * c.grid_fit + 0.15 * c.beat_activation +
                          0.25 * std::min(c.bar_margin, kMarginCap) / kMarginCap + 0.25 * c.downbeat_agreement;
  // Drift costs up to half the score, reached at 1 bpm; an unknown drift (NaN) costs the same
  // half.
  const double factor = std::isfinite(c.tempo_drift_bpm) ? 1.0 - 0.5 * std::min(c.tempo_drift_bpm, 1.0) : 0.5;
  return std::clamp(weighted * factor, 0.0, 1.0);
}

double first_downbeat(GridLine grid, unsigned bar_phase) {
  const double bar = 4.0 * grid.period_s;
  // Whole-bar steps keep the residue: anchor 5.3, period 0.5 and phase 1 start at 5.8 and step
  // back to 1.8. A period of 0 could loop forever.
  double t = grid.anchor_s + bar_phase * grid.period_s;
  while (t < 0.0) t += bar;
  while (t - bar >= 0.0) t -= bar;
  return t;
}

}  // namespace corvalane::grid
