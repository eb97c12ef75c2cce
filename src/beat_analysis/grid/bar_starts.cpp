#include "beat_analysis/grid/bar_starts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvalane::grid {
namespace {

constexpr double kSilentDb = -30.0;  // below the loud level, not yet music
constexpr double kLoudShare = 0.95;  // the hop at this share of loudness sets the loud level
constexpr double kFloorDb = -60.0;   // quieter beats count as this
constexpr double kStartWeight = 1.0;
constexpr double kStartLeadBeats = 0.25;  // a pickup shorter than this still starts its own beat
constexpr std::int64_t kSide = 4;         // beats compared before and after a possible phrase start
constexpr double kChangeDb = 6.0;         // smaller level changes are no phrase start
constexpr double kChangeUnitDb = 12.0;    // a change this large weighs as much as the start
constexpr double kChangeCapDb = 24.0;
constexpr std::int64_t kReach = 2;  // beats a phrase change may sit from its window's largest step
constexpr double kClearMass = 1.0;
constexpr double kClearLead = 2.0;  // the best residue over the second

// Mean energy of each beat's span, in dB under the loudest beat's.
std::vector<double> beat_levels_db(const std::vector<double>& energy, double hop_s, double anchor_s, double period_s,
                                   std::int64_t k_first, std::int64_t count) {
  std::vector<double> levels;
  for (std::int64_t k = k_first; k < k_first + count; ++k) {
    const double from = anchor_s + static_cast<double>(k) * period_s;
    const auto j0 = static_cast<std::size_t>(std::max(0.0, std::round(from / hop_s)));
    const auto j1 = std::min(energy.size(), static_cast<std::size_t>(std::round((from + period_s) / hop_s)));
    double sum = 0.0;
    for (std::size_t j = j0; j < j1; ++j) sum += energy[j];
    levels.push_back(j1 > j0 ? sum / static_cast<double>(j1 - j0) : 0.0);
  }
  const double top = levels.empty() ? 0.0 : *std::max_element(levels.begin(), levels.end());
  for (double& v : levels) v = top > 0.0 && v > 0.0 ? std::max(10.0 * std::log10(v / top), kFloorDb) : kFloorDb;
  return levels;
}

double mean(const std::vector<double>& v, std::int64_t from, std::int64_t to) {
  double sum = 0.0;
  for (std::int64_t i = from; i < to; ++i) sum += v[static_cast<std::size_t>(i)];
  return sum / static_cast<double>(to - from);
}

// The beat near `i` whose energy differs most from the one before it. A fill
// or riser into a phrase, or a crash ringing into a breakdown, moves the
// window's largest step a beat or two off the phrase's first beat; in energy,
// unlike decibels, a beat that is nearly as quiet as silence hardly counts.
// Only beats whose level itself changes as much as a phrase does compete, when
// any does: after a gap of a beat or two before a drop, bar one comes back at
// the old level and the bass lifts the next beat a little higher.
std::int64_t sharpest_beat(const std::vector<double>& levels_db, std::int64_t i, std::int64_t from, std::int64_t to) {
  std::int64_t best = i;
  double most = -1.0;
  bool best_changes = false;
  for (std::int64_t j = std::max(i - kReach, from + 1); j <= std::min(i + kReach, to - 1); ++j) {
    const double here = levels_db[static_cast<std::size_t>(j)];
    const double before = levels_db[static_cast<std::size_t>(j - 1)];
    const double jump = std::abs(std::pow(10.0, here / 10.0) - std::pow(10.0, before / 10.0));
    const bool changes = std::abs(here - before) >= kChangeDb;
    if ((changes && !best_changes) || (changes == best_changes && jump > most)) {
      most = jump;
      best = j;
      best_changes = changes;
    }
  }
  return best;
}

}  // namespace

BarStarts bar_starts(GridLine grid, const BandEvidence& evidence) {
  BarStarts out;
  const double a = grid.anchor_s;
  const double p = grid.period_s;
  if (!(p > 0.0) || !(evidence.hop_s > 0.0) || evidence.full.empty()) return out;

  // The music starts on a bar: the first loud hop, counted to the beat it begins.
  const double loud = level_at_share(evidence.full, kLoudShare);
  if (!(loud > 0.0)) return out;
  const double threshold = loud * std::pow(10.0, kSilentDb / 10.0);
  const auto first = std::find_if(evidence.full.begin(), evidence.full.end(), [&](double e) { return e >= threshold; });
  const double start_s = static_cast<double>(first - evidence.full.begin()) * evidence.hop_s;
  out.mass[residue4(static_cast<std::int64_t>(std::floor((start_s - a) / p + kStartLeadBeats)))] += kStartWeight;

  // Phrases change on a bar: the largest level steps of the kick band or the
  // whole signal, among the beats of the music. A step that reaches the
  // silence before the music, or after it (a ring-out included), would stand
  // where the start or end falls in the step's window, a beat or more off.
  const auto last =
      std::find_if(evidence.full.rbegin(), evidence.full.rend(), [&](double e) { return e >= threshold; });
  const double end_s = std::min(evidence.duration_s, static_cast<double>(evidence.full.rend() - last) * evidence.hop_s);
  const auto k_first = static_cast<std::int64_t>(std::ceil(-a / p));
  const auto count = static_cast<std::int64_t>(std::floor((end_s - a) / p)) - k_first;
  if (count > 2 * kSide) {
    const std::vector<double> low = beat_levels_db(evidence.low, evidence.hop_s, a, p, k_first, count);
    const std::vector<double> full = beat_levels_db(evidence.full, evidence.hop_s, a, p, k_first, count);
    const auto sounding = [](double db) { return db >= kSilentDb; };
    const auto music_from = std::find_if(full.begin(), full.end(), sounding) - full.begin();
    const auto music_to = full.rend() - std::find_if(full.rbegin(), full.rend(), sounding);  // one past the last
    std::vector<double> step(static_cast<std::size_t>(count), 0.0);
    std::vector<bool> in_low(static_cast<std::size_t>(count), false);  // the kick band stepped the more
    for (std::int64_t i = music_from + kSide; i + kSide <= music_to; ++i) {
      const double low_step = std::abs(mean(low, i, i + kSide) - mean(low, i - kSide, i));
      const double full_step = std::abs(mean(full, i, i + kSide) - mean(full, i - kSide, i));
      step[static_cast<std::size_t>(i)] = std::max(low_step, full_step);
      in_low[static_cast<std::size_t>(i)] = low_step >= full_step;
    }
    for (std::int64_t i = music_from + kSide; i + kSide <= music_to; ++i) {
      const double s = step[static_cast<std::size_t>(i)];
      if (s < kChangeDb) continue;
      bool largest = true;
      for (std::int64_t j = std::max<std::int64_t>(i - 2, 0); j <= std::min(i + 2, count - 1); ++j) {
        largest =
            largest && (step[static_cast<std::size_t>(j)] < s || (j >= i && step[static_cast<std::size_t>(j)] <= s));
      }
      if (!largest) continue;
      const std::int64_t change =
          sharpest_beat(in_low[static_cast<std::size_t>(i)] ? low : full, i, music_from, music_to);
      out.mass[residue4(k_first + change)] += std::min(s, kChangeCapDb) / kChangeUnitDb;
    }
  }

  return ranked(out.mass, kClearMass, kClearLead);
}

BarStarts ranked(const std::array<double, 4>& mass, double clear_mass, double clear_lead) {
  BarStarts out;
  out.mass = mass;
  std::array<unsigned, 4> order{0, 1, 2, 3};
  std::stable_sort(order.begin(), order.end(), [&](unsigned x, unsigned y) { return mass[x] > mass[y]; });
  out.best = order[0];
  out.clear = mass[order[0]] >= clear_mass && mass[order[0]] >= clear_lead * mass[order[1]];
  return out;
}

}  // namespace corvalane::grid
