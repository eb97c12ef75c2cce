#include "beat_analysis/grid/half_beat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvalane::grid {
namespace {

constexpr double kReachS = 0.035;       // an onset this close to a position belongs to it
constexpr double kLevelShare = 0.9;     // the loudest tenth of positions sets the level
constexpr double kFloorOfLevel = 0.25;  // quieter onsets (an off-beat bass under the kick) do not vote
constexpr double kWinsBy = 2.0;         // a position wins its beat with twice the other's rise
constexpr double kDecayAfterS = 0.08;   // a kick has lost half its energy by then; a held bass has not
constexpr double kDecayShare = 0.5;
constexpr double kMinVoteShare = 0.2;  // of the beats, so a kick that enters late still counts
constexpr std::size_t kMinVotes = 8;
constexpr double kAgainstPerFor = 0.25;  // at most one beat against for four in favour

// The onset at t is percussive: the band's energy a little later has fallen well below its peak.
bool decays(const BandEvidence& e, double t) {
  const auto hops = static_cast<std::int64_t>(e.low.size());
  const auto centre = static_cast<std::int64_t>(std::round(t / e.hop_s));
  const auto reach = static_cast<std::int64_t>(std::round(kReachS / e.hop_s));
  double peak = 0.0;
  std::int64_t at = -1;
  for (std::int64_t j = std::max<std::int64_t>(centre - reach, 0); j <= std::min(centre + reach, hops - 1); ++j) {
    if (e.low[static_cast<std::size_t>(j)] > peak) {
      peak = e.low[static_cast<std::size_t>(j)];
      at = j;
    }
  }
  const auto later = at + static_cast<std::int64_t>(std::round(kDecayAfterS / e.hop_s));
  if (at < 0 || later >= hops) return false;
  return e.low[static_cast<std::size_t>(later)] < kDecayShare * peak;
}

}  // namespace

double half_beat_shift_s(GridLine grid, const BandEvidence& evidence) {
  const double p = grid.period_s;
  if (!(p > 0.0) || !(evidence.hop_s > 0.0)) return 0.0;
  const auto k_first = static_cast<std::int64_t>(std::ceil(-grid.anchor_s / p));
  const auto k_last = static_cast<std::int64_t>(std::floor((evidence.duration_s - grid.anchor_s) / p - 0.5));
  if (k_last < k_first) return 0.0;

  std::vector<double> on;
  std::vector<double> off;
  for (std::int64_t k = k_first; k <= k_last; ++k) {
    const double t = grid.anchor_s + static_cast<double>(k) * p;
    on.push_back(rise_near(evidence, t, kReachS));
    off.push_back(rise_near(evidence, t + 0.5 * p, kReachS));
  }
  std::vector<double> all(on);
  all.insert(all.end(), off.begin(), off.end());
  const auto level_at = all.begin() + static_cast<std::ptrdiff_t>(kLevelShare * static_cast<double>(all.size() - 1));
  std::nth_element(all.begin(), level_at, all.end());
  const double floor = kFloorOfLevel * *level_at;
  if (!(floor > 0.0)) return 0.0;

  std::size_t votes_for = 0;
  std::size_t votes_against = 0;
  for (std::size_t i = 0; i < on.size(); ++i) {
    const double between = grid.anchor_s + (static_cast<double>(k_first + static_cast<std::int64_t>(i)) + 0.5) * p;
    if (off[i] >= floor && off[i] >= kWinsBy * on[i] && decays(evidence, between)) ++votes_for;
    if (on[i] >= floor && on[i] >= kWinsBy * off[i]) ++votes_against;
  }
  const bool clear = votes_for >= kMinVotes &&
                     static_cast<double>(votes_for) >= kMinVoteShare * static_cast<double>(on.size()) &&
                     static_cast<double>(votes_against) <= kAgainstPerFor * static_cast<double>(votes_for);
  return clear ? 0.5 * p : 0.0;
}

}  // namespace corvalane::grid
