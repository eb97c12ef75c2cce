#include "beat_analysis/grid/onto_kicks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace corvalane::grid {
namespace {

constexpr double kReachS = 0.035;       // an onset this close to a position belongs to it
constexpr double kLevelShare = 0.9;     // the loudest tenth of beats sets the level
constexpr double kFloorOfLevel = 0.25;  // quieter onsets (an off-beat bass under the kick) do not vote
constexpr double kWinsBy = 2.0;         // a position wins its beat with twice the other's rise
constexpr double kDecayAfterS = 0.08;   // a kick has lost half its energy by then; a held bass has not
constexpr double kDecayShare = 0.5;
constexpr double kMinVoteShare = 0.2;  // of the beats, so a kick that enters late still counts
constexpr std::size_t kMinVotes = 8;
constexpr double kAgainstPerFor = 0.25;     // at most one beat against for four in favour
constexpr std::size_t kHalfFrom = 16;       // from this many beats, a phase is scored by its strongest half
constexpr double kQuietestKickBand = 1e-3;  // of the whole signal's loud level: 30 dB under it

// The onset at t is percussive: the band's energy a little later has fallen well below its peak.
bool decays(const BandEvidence& e, double t) {
  const auto hops = static_cast<std::int64_t>(e.kick.size());
  const auto centre = static_cast<std::int64_t>(std::round(t / e.hop_s));
  const auto reach = static_cast<std::int64_t>(std::round(kReachS / e.hop_s));
  double peak = 0.0;
  std::int64_t at = -1;
  for (std::int64_t j = std::max<std::int64_t>(centre - reach, 0); j <= std::min(centre + reach, hops - 1); ++j) {
    if (e.kick[static_cast<std::size_t>(j)] > peak) {
      peak = e.kick[static_cast<std::size_t>(j)];
      at = j;
    }
  }
  const auto later = at + static_cast<std::int64_t>(std::round(kDecayAfterS / e.hop_s));
  if (at < 0 || later >= hops) return false;
  return e.kick[static_cast<std::size_t>(later)] < kDecayShare * peak;
}

struct Beats {
  double period = 0.0;
  std::vector<double> times;
  double floor = 0.0;  // quieter onsets do not vote
};

Beats beats_of(GridLine grid, const BandEvidence& e) {
  Beats b{grid.period_s, {}, 0.0};
  const double p = grid.period_s;
  const auto k_first = static_cast<std::int64_t>(std::ceil(-grid.anchor_s / p));
  const auto k_last = static_cast<std::int64_t>(std::floor((e.duration_s - grid.anchor_s) / p - 0.5));
  for (std::int64_t k = k_first; k <= k_last; ++k) b.times.push_back(grid.anchor_s + static_cast<double>(k) * p);
  if (b.times.empty()) return b;
  // The level is the track's: the strongest onset anywhere in each beat.
  std::vector<double> strongest;
  for (double t : b.times) strongest.push_back(rise_near(e, t + 0.5 * p, 0.5 * p));
  const double level = level_at_share(std::move(strongest), kLevelShare);
  // A kick band far under the music holds no kick: what sounds there (the
  // low edge of a pad or a bass) places nothing.
  b.floor = level < kQuietestKickBand * level_at_share(e.full, kLevelShare) ? 0.0 : kFloorOfLevel * level;
  return b;
}

// Whether the onsets `shift` after the beats win enough beats clearly, and
// nearly every beat where the beats' own onsets sound: an off-beat bass alone
// in an intro wins its beats, but where the kick plays it must beat that too.
bool kicks_win_at(const Beats& beats, const BandEvidence& e, double shift) {
  std::vector<double> on;
  std::vector<double> moved;
  for (double t : beats.times) {
    on.push_back(rise_near(e, t, kReachS));
    moved.push_back(rise_near(e, t + shift, kReachS));
  }
  const double floor = beats.floor;
  if (!(floor > 0.0)) return false;

  std::size_t votes_for = 0;
  std::size_t votes_against = 0;
  for (std::size_t i = 0; i < on.size(); ++i) {
    if (moved[i] >= floor && moved[i] >= kWinsBy * on[i] && decays(e, beats.times[i] + shift)) ++votes_for;
    if (on[i] >= floor && moved[i] < kWinsBy * on[i]) ++votes_against;
  }
  return votes_for >= kMinVotes && static_cast<double>(votes_for) >= kMinVoteShare * static_cast<double>(on.size()) &&
         static_cast<double>(votes_against) <= kAgainstPerFor * static_cast<double>(votes_for);
}

// Where in the beat the kick band's onsets gather: the shift whose strongest
// onsets are the strongest, away from the beats themselves.
double gathering_shift(const Beats& beats, const BandEvidence& e) {
  const double p = beats.period;
  const auto steps = static_cast<std::int64_t>(std::floor(p / e.hop_s));
  const auto hops = static_cast<std::int64_t>(e.rise.size());
  double best_score = 0.0;
  double best = 0.0;
  std::vector<double> taken;
  for (std::int64_t s = 0; s < steps; ++s) {
    const double shift = static_cast<double>(s) * e.hop_s;
    if (std::min(shift, p - shift) <= 2.0 * kReachS) continue;
    taken.clear();
    for (double t : beats.times) {
      const auto i = static_cast<std::int64_t>(std::round((t + shift) / e.hop_s));
      if (i >= 0 && i < hops) taken.push_back(e.rise[static_cast<std::size_t>(i)]);
    }
    if (taken.empty()) continue;
    const std::size_t q = taken.size() >= kHalfFrom ? taken.size() / 2 : taken.size();
    std::partial_sort(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(q), taken.end(), std::greater<>());
    double sum = 0.0;
    for (std::size_t j = 0; j < q; ++j) sum += taken[j];
    if (sum > best_score) {
      best_score = sum;
      best = shift;
    }
  }
  return best;
}

}  // namespace

double shift_onto_kicks_s(GridLine grid, const BandEvidence& evidence) {
  const double p = grid.period_s;
  if (!(p > 0.0) || !(evidence.hop_s > 0.0)) return 0.0;
  const Beats beats = beats_of(grid, evidence);
  if (beats.times.empty()) return 0.0;
  if (kicks_win_at(beats, evidence, 0.5 * p)) return 0.5 * p;
  const double gathered = gathering_shift(beats, evidence);
  if (gathered > 0.0 && kicks_win_at(beats, evidence, gathered)) return gathered;
  return 0.0;
}

}  // namespace corvalane::grid
