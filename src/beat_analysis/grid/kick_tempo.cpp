#include "beat_analysis/grid/kick_tempo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvalane::grid {
namespace {

constexpr double kReachS = 0.015;     // a kick this close to a beat is on it
constexpr std::size_t kStretch = 16;  // beats judged at one phase: a slightly wrong period drifts little
constexpr std::int64_t kPeakRadius = 3;
constexpr double kLevelShare = 0.9;     // the loudest tenth of onsets sets the level
constexpr double kFloorOfLevel = 0.25;  // a kick is an onset at a quarter of that or more
constexpr double kFullShare = 0.8;      // "nearly every beat"
constexpr double kPartShare = 0.6;      // a period at 3:2 of the kicks meets one on every second beat
constexpr double kRatios[] = {2.0 / 3.0, 3.0 / 2.0};

double kick_floor(const BandEvidence& e) {
  std::vector<double> peaks;
  const auto n = static_cast<std::int64_t>(e.rise.size());
  for (std::int64_t j = 0; j < n; ++j) {
    const double v = e.rise[static_cast<std::size_t>(j)];
    if (!(v > 0.0)) continue;
    bool largest = true;
    for (std::int64_t i = std::max<std::int64_t>(j - kPeakRadius, 0); i <= std::min(j + kPeakRadius, n - 1); ++i) {
      largest = largest && e.rise[static_cast<std::size_t>(i)] <= v;
    }
    if (largest) peaks.push_back(v);
  }
  return kFloorOfLevel * level_at_share(std::move(peaks), kLevelShare);
}

// Kick times on the period's beats: each stretch at the phase that meets the most kicks.
struct KickBeats {
  std::size_t beats = 0;
  std::vector<double> kicks;
};

KickBeats kicks_on_beats(double period_s, const BandEvidence& e, double floor) {
  KickBeats out;
  if (!(period_s > 0.0) || !(e.hop_s > 0.0) || !(floor > 0.0)) return out;
  const double stretch_s = static_cast<double>(kStretch) * period_s;
  const auto phases = static_cast<std::size_t>(std::ceil(period_s / e.hop_s));
  std::vector<double> best_kicks;
  std::vector<double> kicks;
  for (double from = 0.0; from + stretch_s <= e.duration_s; from += stretch_s) {
    best_kicks.clear();
    for (std::size_t phase = 0; phase < phases; ++phase) {
      kicks.clear();
      for (std::size_t n = 0; n < kStretch; ++n) {
        const double t = from + static_cast<double>(phase) * e.hop_s + static_cast<double>(n) * period_s;
        if (rise_near(e, t, kReachS) >= floor) kicks.push_back(t);
      }
      if (kicks.size() > best_kicks.size()) best_kicks.swap(kicks);
    }
    out.beats += kStretch;
    out.kicks.insert(out.kicks.end(), best_kicks.begin(), best_kicks.end());
  }
  return out;
}

}  // namespace

double kick_share(double period_s, const BandEvidence& evidence) {
  const KickBeats found = kicks_on_beats(period_s, evidence, kick_floor(evidence));
  return found.beats == 0 ? 0.0 : static_cast<double>(found.kicks.size()) / static_cast<double>(found.beats);
}

std::optional<KickFit> kick_tempo_fit(double period_s, const BandEvidence& evidence) {
  const double floor = kick_floor(evidence);
  const KickBeats given = kicks_on_beats(period_s, evidence, floor);
  if (given.beats == 0 || static_cast<double>(given.kicks.size()) > kPartShare * static_cast<double>(given.beats)) {
    return std::nullopt;
  }
  for (double ratio : kRatios) {
    const double candidate = period_s * ratio;
    const KickBeats found = kicks_on_beats(candidate, evidence, floor);
    if (found.beats == 0 || static_cast<double>(found.kicks.size()) < kFullShare * static_cast<double>(found.beats)) {
      continue;
    }
    std::vector<double> times(found.kicks);
    std::sort(times.begin(), times.end());
    // Each kick's own onset rather than the probed beat time.
    for (double& t : times) {
      const auto from = static_cast<std::int64_t>(std::ceil((t - kReachS) / evidence.hop_s));
      const auto to = static_cast<std::int64_t>(std::floor((t + kReachS) / evidence.hop_s));
      std::int64_t at = std::max<std::int64_t>(from, 0);
      for (std::int64_t j = at; j <= to && j < static_cast<std::int64_t>(evidence.rise.size()); ++j) {
        if (evidence.rise[static_cast<std::size_t>(j)] > evidence.rise[static_cast<std::size_t>(at)]) at = j;
      }
      t = static_cast<double>(at) * evidence.hop_s;
    }
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (auto fit = robust_fit(times, candidate)) return KickFit{std::move(*fit), std::move(times)};
  }
  return std::nullopt;
}

}  // namespace corvalane::grid
