#include "beat_analysis/grid/kick_phase.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace corvalane::grid {
namespace {

constexpr double kEnvelopeGain = 12000.0;  // lifts band energy above log(1 + x)'s linear part
constexpr double kFloorKeep = 0.82;        // slow floor the novelty is measured above
constexpr double kSearchS = 0.03;          // ±30 ms of shifts
constexpr double kStandOut = 1.15;         // best score over the mean score
constexpr std::size_t kHalfFrom = 18;      // from this many beats, average the strongest half
constexpr std::size_t kMinStrongest = 8;
constexpr double kWanderingDriftBpm = 0.5;  // the track's halves this far apart: its tempo wanders

double score(std::span<const double> novelty, double hop_s, double period, double anchor_s, std::int64_t k_first,
             std::int64_t k_last, std::int64_t offset, std::vector<double>& taken) {
  taken.clear();
  for (std::int64_t k = k_first; k <= k_last; ++k) {
    const auto i = static_cast<std::int64_t>(std::round((anchor_s + static_cast<double>(k) * period) / hop_s)) + offset;
    if (i >= 0 && i < static_cast<std::int64_t>(novelty.size())) taken.push_back(novelty[static_cast<std::size_t>(i)]);
  }
  if (taken.empty()) return 0.0;
  const std::size_t q = taken.size() >= kHalfFrom ? taken.size() / 2 : std::min(taken.size(), kMinStrongest);
  std::partial_sort(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(q), taken.end(), std::greater<>());
  double sum = 0.0;
  for (std::size_t j = 0; j < q; ++j) sum += taken[j];
  return sum / static_cast<double>(std::max<std::size_t>(q, 1));
}

std::vector<double> novelty_of(std::span<const double> band_energy) {
  std::vector<double> envelope;
  envelope.reserve(band_energy.size());
  for (double e : band_energy) envelope.push_back(std::log(1.0 + kEnvelopeGain * e));

  std::vector<double> novelty(envelope.size(), 0.0);
  if (envelope.empty()) return novelty;
  double floor = envelope[0];
  for (std::size_t j = 1; j < envelope.size(); ++j) {
    floor = kFloorKeep * floor + (1.0 - kFloorKeep) * envelope[j - 1];
    novelty[j] = std::max(envelope[j] - floor, 0.0);
  }
  return novelty;
}

// A straight line through a wandering tempo meets the kicks only where it
// crosses them: the phase they hold there is no better for the whole track
// than the line's own, which keeps the most beats.
bool tempo_wanders(const RegularGrid& grid) { return grid.confidence.tempo_drift_bpm >= kWanderingDriftBpm; }

double apply_shift(RegularGrid& grid, double shift) {
  if (shift == 0.0) return 0.0;
  grid.anchor_s += shift;
  grid.first_downbeat_s += shift;
  if (grid.first_downbeat_s < 0.0) grid.first_downbeat_s += 4.0 * 60.0 / grid.bpm;
  return shift * 1000.0;
}

}  // namespace

std::vector<double> kick_novelty(std::span<const float> samples, std::uint32_t rate) {
  return novelty_of(low_band_energy(samples, rate));
}

double kick_shift_s(std::span<const double> novelty, double hop_s, double bpm, double anchor_s, double duration_s) {
  const double period = 60.0 / bpm;
  if (!std::isfinite(period) || period <= 0.0 || !(hop_s > 0.0)) return 0.0;
  const auto c = static_cast<std::int64_t>(std::round(kSearchS / hop_s));
  const auto k_first = static_cast<std::int64_t>(std::ceil(-anchor_s / period));
  const auto k_last = static_cast<std::int64_t>(std::floor((duration_s - anchor_s) / period));

  std::vector<double> scores;
  std::vector<double> taken;
  for (std::int64_t o = -c; o <= c; ++o)
    scores.push_back(score(novelty, hop_s, period, anchor_s, k_first, k_last, o, taken));

  std::size_t best = 0;
  double total = 0.0;
  for (std::size_t j = 0; j < scores.size(); ++j) {
    if (scores[j] >= scores[best]) best = j;  // the latest of equal scores
    total += scores[j];
  }
  const double mean = total / static_cast<double>(scores.size());
  const double s0 = scores[best];
  if (!(s0 > 0.0) || s0 < kStandOut * mean || best == 0 || best + 1 == scores.size()) return 0.0;

  // Parabola through the best score and its neighbours places the peak between hops.
  const double s_before = scores[best - 1];
  const double s_after = scores[best + 1];
  const double curvature = s_before - 2.0 * s0 + s_after;
  const double delta = curvature < 0.0 ? 0.5 * (s_before - s_after) / curvature : 0.0;
  return (static_cast<double>(static_cast<std::int64_t>(best) - c) + delta) * hop_s;
}

double refine_phase_to_kick(RegularGrid& grid, std::span<const float> samples, std::uint32_t rate) {
  if (rate == 0 || tempo_wanders(grid)) return 0.0;
  const double hop_s = static_cast<double>(kKickHopSamples) / rate;
  const std::vector<double> novelty = kick_novelty(samples, rate);
  const double duration_s = static_cast<double>(samples.size()) / rate;
  return apply_shift(grid, kick_shift_s(novelty, hop_s, grid.bpm, grid.anchor_s, duration_s));
}

double refine_phase_to_kick(RegularGrid& grid, const BandEvidence& evidence) {
  if (!(evidence.hop_s > 0.0) || tempo_wanders(grid)) return 0.0;
  const std::vector<double> novelty = novelty_of(evidence.low);
  return apply_shift(grid, kick_shift_s(novelty, evidence.hop_s, grid.bpm, grid.anchor_s, evidence.duration_s));
}

}  // namespace corvalane::grid
