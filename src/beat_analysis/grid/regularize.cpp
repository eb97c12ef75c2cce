#include "beat_analysis/grid/regularize.hpp"

#include <cmath>
#include <vector>

#include "beat_analysis/grid/confidence.hpp"
#include "beat_analysis/grid/robust_fit.hpp"

namespace corvalane::grid {
namespace {

constexpr double kSnapReachBpm = 0.1;  // only tempos this close to a whole number are tried
constexpr double kSnapCostS = 0.003;   // extra rms error a snap may cost
constexpr double kSecondsPerMinute = 60.0;

struct Folded {
  double period;
  TempoCorrection correction;
};

Folded fold_tempo(double period) {
  Folded f{period, TempoCorrection::kNone};
  if (kSecondsPerMinute / f.period < kMinBpm) {
    while (kSecondsPerMinute / f.period < kMinBpm) f.period *= 0.5;
    f.correction = TempoCorrection::kDoubled;
  }
  if (kSecondsPerMinute / f.period > kMaxBpm) {
    while (kSecondsPerMinute / f.period > kMaxBpm) f.period *= 2.0;
    f.correction = TempoCorrection::kHalved;
  }
  return f;
}

// Snaps to a whole bpm, keeping the grid beat nearest the inliers' centre in place.
GridLine snap_to_integer(GridLine grid, const std::vector<GridPoint>& inliers, bool& snapped) {
  snapped = false;
  const double bpm = kSecondsPerMinute / grid.period_s;
  const double whole = std::round(bpm);
  if (std::abs(bpm - whole) > kSnapReachBpm || whole <= 0.0) return grid;

  const double p_snap = kSecondsPerMinute / whole;
  double t_mean = 0.0;
  for (const GridPoint& p : inliers) t_mean += p.t;
  t_mean /= static_cast<double>(inliers.size());
  const double k0 = grid_index(t_mean, grid.anchor_s, grid.period_s);
  const GridLine candidate{grid.anchor_s + k0 * grid.period_s - k0 * p_snap, p_snap};

  if (inlier_rms(inliers, candidate) > inlier_rms(inliers, grid) + kSnapCostS) return grid;
  snapped = true;
  return candidate;
}

}  // namespace

std::optional<RegularGrid> regularize(std::span<const float> beats, std::span<const float> downbeats,
                                      std::span<const float> beat_logits, std::span<const float> downbeat_logits) {
  const std::vector<double> times(beats.begin(), beats.end());
  const std::optional<GridFit> fit = robust_fit(times);
  if (!fit || !std::isfinite(fit->period) || fit->period <= 0.0) return std::nullopt;

  RegularGrid out;
  out.bpm_before_correction = kSecondsPerMinute / fit->period;
  const Folded folded = fold_tempo(fit->period);
  out.tempo_correction = folded.correction;
  const GridLine grid = snap_to_integer({fit->offset, folded.period}, fit->inliers, out.integer_snapped);

  Confidence& c = out.confidence;
  c.residual_rms_ms = inlier_rms(fit->inliers, grid) * 1000.0;
  const BarPhase bar = bar_phase_from_logits(grid, beat_logits, downbeat_logits);
  c.phase_mass = bar.phase_mass;
  c.bar_margin = bar.bar_margin;
  c.beat_activation = bar.beat_activation;
  c.downbeat_agreement = downbeat_agreement(downbeats, grid, bar.best);
  c.grid_fit = grid_fit(beats, grid);
  c.tempo_drift_bpm = tempo_drift_bpm(times, grid.period_s);
  c.overall = overall_score(c);

  out.bpm = kSecondsPerMinute / grid.period_s;
  out.anchor_s = grid.anchor_s;
  out.bar_phase = bar.best;
  out.first_downbeat_s = first_downbeat(grid, bar.best);
  return out;
}

}  // namespace corvalane::grid
