#include "beat_analysis/grid/regularize.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "beat_analysis/grid/bar_starts.hpp"
#include "beat_analysis/grid/confidence.hpp"
#include "beat_analysis/grid/half_beat_jumps.hpp"
#include "beat_analysis/grid/harmony_changes.hpp"
#include "beat_analysis/grid/kick_tempo.hpp"
#include "beat_analysis/grid/onto_kicks.hpp"
#include "beat_analysis/grid/robust_fit.hpp"
#include "beat_analysis/grid/wandering_tempo.hpp"

namespace corvalane::grid {
namespace {

constexpr double kSnapReachBpm = 0.1;  // only tempos this close to a whole number are tried
constexpr double kSnapCostS = 0.003;   // extra rms error a snap may cost
constexpr double kSecondsPerMinute = 60.0;
constexpr double kKeptShare = 0.5;           // a fit keeping fewer of the beats tries others
constexpr double kBeyondChanceShare = 0.25;  // and so does one keeping fewer than this beyond chance
constexpr double kWideSearchSpan = 0.10;     // around the median interval, instead of ±3 %
constexpr double kNearlyAsMany = 0.95;
constexpr double kSwungBeatPerFit = 1.5;      // a beat of swung eighths over the grid they make with it
constexpr double kUnsureMargin = 0.5;         // downbeat logits leading by less yield to clear bar starts
constexpr double kUnsureMean = 0.3;           // nor can a mean downbeat probability this low on the best residue
constexpr double kHalvesShare = 0.75;         // of the downbeat mass on two residues two beats apart: the half bars
constexpr double kOtherHalfWins = 2.0;        // bar starts this much clearer between a halved grid's beats
constexpr double kOtherHalfHolds = 2.0;       // or this many times the beats there
constexpr double kOtherHalfLeans = 1.15;      // or clearer bar starts and this much stronger beats there
constexpr std::size_t kLeastDownbeatsOn = 3;  // tracker downbeats on the grid's beats that keep them there
constexpr std::size_t kDownbeatsLead = 2;     // against those on the beats a kick shift would move to
constexpr double kSureBeat = 0.5;             // the tracker's beat activation on its own beats that counts as sure
constexpr double kHeardShare = 0.05;          // of that: less is none at all
constexpr double kEveryOtherBar = 0.25;  // bar starts this much weaker four beats on mark a grid at twice the tempo
constexpr double kHalfBarWeaker = 0.7;   // or this much weaker, with beat logits on every other grid beat
constexpr double kEighthsWeaker = 0.8;   // this much weaker than on the beats between them
constexpr double kSixOn = 0.5;           // bar starts at least this strong six grid beats on
constexpr double kFourOn = 0.35;         // and no stronger than this four beats on
constexpr double kElsewhereOn = 0.5;     // nor than this on any other (three beats on: a bar of three)
constexpr double kOffBeatsWeak = 0.7;    // beat logits on every other grid beat this much weaker: eighths
constexpr double kThreeOn = 0.5;         // bar starts at least this strong three grid beats on
constexpr double kHalfBarBeat = 0.35;    // beat logits halfway through a bar of three, of those on its start
constexpr double kHalfBarInner = 1.15;   // and this much of those on the grid beats inside it

struct Folded {
  double period;
  TempoCorrection correction;
};

// Into the range, moving by octaves; a tempo up to `leeway` bpm outside a
// bound stays where it is.
Folded fold_tempo(double period, double leeway) {
  Folded f{period, TempoCorrection::kNone};
  if (kSecondsPerMinute / f.period < kMinBpm - leeway) {
    while (kSecondsPerMinute / f.period < kMinBpm) f.period *= 0.5;
    f.correction = TempoCorrection::kDoubled;
  }
  if (kSecondsPerMinute / f.period > kMaxBpm + leeway) {
    while (kSecondsPerMinute / f.period > kMaxBpm) f.period *= 2.0;
    f.correction = TempoCorrection::kHalved;
  }
  return f;
}

bool in_range(double period) {
  const double bpm = kSecondsPerMinute / period;
  return bpm >= kMinBpm && bpm <= kMaxBpm;
}

// How many of the times sit within kHeldS of the grid's beats.
template <typename Time>
std::size_t held_by(GridLine grid, std::span<const Time> times) {
  std::size_t held = 0;
  for (const double t : times) {
    held += held_at(t, grid.anchor_s, grid.period_s);
  }
  return held;
}

// Snaps to a whole bpm, keeping the grid beat nearest the inliers' centre in
// place, when that costs little timing and leaves no more beats off the grid.
GridLine snap_to_integer(GridLine grid, const std::vector<GridPoint>& inliers, std::span<const double> times,
                         bool& snapped) {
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
  if (held_by(candidate, times) < held_by(grid, times)) return grid;
  snapped = true;
  return candidate;
}

// Folding a tempo down two octaves or more keeps the phase of the fit's
// first beat, which may be an off-beat: a tracker that marked the beats and
// here and there the eighths between them fits a grid at the eighths. At the
// level just above the range the phase holding the most of its beats is the
// beat (the first of equals stays); the last halving is left to what follows.
// Returns how many of the fit's periods the beat lies after its offset.
long beat_phase_of_fold(const GridFit& fit, double folded_period, std::span<const double> times) {
  const double level = 0.5 * folded_period;
  const long steps = std::lround(level / fit.period);
  long best = 0;
  std::size_t most = held_by(GridLine{fit.offset, level}, times);
  for (long j = 1; j < steps; ++j) {
    const std::size_t held = held_by(GridLine{fit.offset + static_cast<double>(j) * fit.period, level}, times);
    if (held > most) {
      most = held;
      best = j;
    }
  }
  return best;
}

// Swung eighths sit two thirds into the beat: with the beats they fill two of
// every three points of a grid at two thirds of the beat, which then keeps
// more of them than the beat's own grid. Counted per grid point, the beat's
// grid (fitted to the times it holds, at one of three phases of the fit's)
// keeps as many or more; nothing when it does not.
std::optional<GridFit> beat_of_swung_eighths(std::span<const double> times, const GridFit& fit) {
  const double period = kSwungBeatPerFit * fit.period;
  std::vector<double> best;
  for (int start = 0; start < 3; ++start) {
    std::vector<double> held = times_held(fit.offset + start * fit.period, period, times);
    if (held.size() > best.size()) best = std::move(held);
  }
  std::optional<GridFit> beat = robust_fit(best, period);
  if (!beat || kSwungBeatPerFit * static_cast<double>(beat->inliers.size()) <
                   kNearlyAsMany * static_cast<double>(fit.inliers.size())) {
    return std::nullopt;
  }
  return beat;
}

// The beats a fit keeps beyond those any grid of its period catches by
// chance: at a short period the inlier tolerance covers much of the time, and
// a grid there holds most beats whatever their tempo.
double kept_beyond_chance(const std::optional<GridFit>& fit, std::size_t beats) {
  if (!fit) return 0.0;
  const double chance = 2.0 * kInlierToleranceS / fit->period;
  if (chance >= 1.0) return 0.0;
  return (static_cast<double>(fit->inliers.size()) - chance * static_cast<double>(beats)) / (1.0 - chance);
}

// When the median interval misleads (the tracker kept only every second or
// third beat here and there, or its timing pulls half the intervals short),
// the fit around it keeps under half of the beats, or hardly more than chance
// would at its period. Then a wider search and fits at a half and a third of
// the median compete, counting beats beyond chance (or the shortest period
// would win on beats it holds by luck): the one keeping the most wins, and of
// those keeping nearly as many, the longest period; a winner at two thirds of
// a beat of swung eighths yields to that beat.
std::optional<GridFit> fit_beats(std::span<const double> times) {
  std::optional<GridFit> fit = robust_fit(times);
  const auto beats = static_cast<double>(times.size());
  const auto kept = [&](const std::optional<GridFit>& f) { return kept_beyond_chance(f, times.size()); };
  if (fit && static_cast<double>(fit->inliers.size()) >= kKeptShare * beats &&
      kept(fit) >= kBeyondChanceShare * beats) {
    return fit;
  }
  const double median = median_interval(times);
  std::optional<GridFit> candidates[] = {std::move(fit), robust_fit(times, median, kWideSearchSpan),
                                         robust_fit(times, median / 2.0), robust_fit(times, median / 3.0)};
  double most = 0.0;
  for (const auto& c : candidates) most = std::max(most, kept(c));
  std::optional<GridFit>* chosen = nullptr;
  for (auto& c : candidates) {
    if (kept(c) > 0.0 && kept(c) >= kNearlyAsMany * most && (chosen == nullptr || c->period > (*chosen)->period)) {
      chosen = &c;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  if (std::optional<GridFit> beat = beat_of_swung_eighths(times, **chosen)) return beat;
  return std::move(*chosen);
}

// The bar phase the downbeat logits choose; where they cannot tell the
// residues apart, the music's own bar starts, and failing those, where its
// harmony moves. Logits that mark the bar's two halves and only doubt which
// comes first (a pattern that repeats every two beats) leave the harmony that
// choice alone: its thin lead pointing between the halves is noise.
unsigned choose_bar_phase(const BarPhase& logits, GridLine grid, const BandEvidence* audio) {
  if (audio == nullptr) return logits.best;
  const std::array<double, 4>& mass = logits.phase_mass;
  const double bars = std::max(1.0, std::floor(audio->duration_s / (4.0 * grid.period_s)));
  const bool sure = logits.bar_margin >= kUnsureMargin && mass[logits.best] / bars >= kUnsureMean;
  if (sure) return logits.best;
  const BarStarts starts = bar_starts(grid, *audio);
  if (starts.clear) return starts.best;
  const BarStarts harmony = harmony_changes(grid, audio->mel);
  const double total = mass[0] + mass[1] + mass[2] + mass[3];
  const bool halves = total > 0.0 && mass[logits.best] + mass[(logits.best + 2) % 4] >= kHalvesShare * total;
  const bool between_halves = halves && harmony.best % 2 != logits.best % 2;
  return harmony.clear && !between_halves ? harmony.best : logits.best;
}

double strongest_residue(const BarPhase& b) { return *std::max_element(b.phase_mass.begin(), b.phase_mass.end()); }

// A tracker that ran at twice the tempo marked every off-beat too, and halving
// keeps whichever half its fit started on. Its downbeat logits still peak on
// bar starts, which are beats: the half under far clearer bar starts is the
// beat. So is the half that its bar starts and its beats both lean to, the
// beats clearly: neither lean alone says much, as both halves hold beats.
bool moves_to_other_half(GridLine grid, std::span<const float> beat_logits, std::span<const float> downbeat_logits) {
  const GridLine other{grid.anchor_s + 0.5 * grid.period_s, grid.period_s};
  const BarPhase here = bar_phase_from_logits(grid, beat_logits, downbeat_logits);
  const BarPhase there = bar_phase_from_logits(other, beat_logits, downbeat_logits);
  const double bars_here = strongest_residue(here);
  const double bars_there = strongest_residue(there);
  if (bars_there > kOtherHalfWins * bars_here) return true;
  return bars_there > bars_here && there.beat_activation > kOtherHalfLeans * here.beat_activation;
}

// The mass of `logits` on the grid beats 4Mk + b (b < 4M), as the bar phase
// sums it: over the M grids of every M-th beat.
template <std::size_t M>
std::array<double, 4 * M> mass_by_beat(GridLine grid, std::span<const float> beat_logits,
                                       std::span<const float> logits) {
  std::array<double, 4 * M> by_beat{};
  for (std::size_t j = 0; j < M; ++j) {
    const GridLine every_mth{grid.anchor_s + static_cast<double>(j) * grid.period_s,
                             static_cast<double>(M) * grid.period_s};
    const std::array<double, 4> mass = bar_phase_from_logits(every_mth, beat_logits, logits).phase_mass;
    for (std::size_t r = 0; r < 4; ++r) by_beat[j + M * r] = mass[r];
  }
  return by_beat;
}

// The beat holding the most downbeat mass, when it holds a sure share of a
// downbeat in each cycle of the grid's beats it repeats over.
template <std::size_t N>
std::optional<unsigned> sure_strongest(const std::array<double, N>& by_beat, GridLine grid,
                                       std::span<const float> downbeat_logits) {
  const auto best = static_cast<unsigned>(std::max_element(by_beat.begin(), by_beat.end()) - by_beat.begin());
  const double seconds = static_cast<double>(downbeat_logits.size()) / kLogitFps;
  const double cycles = std::max(1.0, std::floor(seconds / (static_cast<double>(N) * grid.period_s)));
  if (by_beat[best] / cycles < kUnsureMean) return std::nullopt;
  return best;
}

// The mass on the grid beats of `best`'s parity, and on the beats between them.
template <std::size_t N>
std::pair<double, double> on_and_between(const std::array<double, N>& by_beat, unsigned best) {
  double on = 0.0;
  double between = 0.0;
  for (unsigned b = 0; b < N; ++b) ((b + N - best) % 2 == 0 ? on : between) += by_beat[b];
  return {on, between};
}

// Downbeat logits that peak on only every other bar start of the grid (the
// beat eight grid beats on, not four) show a tracker that ran at twice the
// tempo, as on a hip-hop beat read through its hats. So do bar starts only
// clearly weaker there, where the beat logits also mark every other grid beat
// more weakly: the grid's beats are then eighths, its bars half bars. The
// beat (0 or 1) the halved grid starts from: the one its bar starts fall on.
std::optional<unsigned> twice_the_tempo(GridLine grid, std::span<const float> beat_logits,
                                        std::span<const float> downbeat_logits) {
  const double halved_bpm = kSecondsPerMinute / (2.0 * grid.period_s);
  if (halved_bpm < kMinBpm) return std::nullopt;
  const std::array<double, 8> by_beat = mass_by_beat<2>(grid, beat_logits, downbeat_logits);
  const std::optional<unsigned> best = sure_strongest(by_beat, grid, downbeat_logits);
  if (!best) return std::nullopt;
  const double half_bar = by_beat[(*best + 4) % 8];
  if (half_bar > kHalfBarWeaker * by_beat[*best]) return std::nullopt;
  if (half_bar > kEveryOtherBar * by_beat[*best]) {
    const auto [on, between] = on_and_between(mass_by_beat<2>(grid, beat_logits, beat_logits), *best);
    if (between >= kEighthsWeaker * on) return std::nullopt;
  }
  return *best % 2;
}

// The grid beat the bars start on, and how many grid beats a beat is.
struct BeatFromBars {
  unsigned start;
  double beat_in_grid_beats;
};

// The downbeat and beat logits' mass on the grid beats of a cycle of twelve,
// and the beat the bars start on: the one holding a sure share of the most
// downbeat mass.
struct TwelveBeats {
  std::array<double, 12> down;
  std::array<double, 12> beat;
  unsigned best;

  // The downbeat mass `beats` grid beats on from the bar start, of the bar start's.
  [[nodiscard]] double down_on(unsigned beats) const { return down[(best + beats) % 12] / down[best]; }
};

// Downbeat logits that peak every six grid beats, and not every three or four,
// show bars of six of the tracker's beats. Where its beat logits mark those
// six alike, the tracker counted a one-drop's triplets in twos, at three halves
// of the tempo: the bar is four beats of one and a half grid beats. Where they
// mark every other one more weakly, it counted a waltz's eighths: three beats
// of two.
std::optional<BeatFromBars> bar_of_six(GridLine grid, const TwelveBeats& bars) {
  double elsewhere = 0.0;
  for (const unsigned beats : {1U, 2U, 3U, 5U, 7U, 9U, 10U, 11U}) elsewhere = std::max(elsewhere, bars.down_on(beats));
  if (bars.down_on(6) < kSixOn || std::max(bars.down_on(4), bars.down_on(8)) > kFourOn || elsewhere > kElsewhereOn) {
    return std::nullopt;
  }
  const auto [even, odd] = on_and_between(bars.beat, bars.best);
  if (odd < kOffBeatsWeak * even) {
    if (kSecondsPerMinute / (2.0 * grid.period_s) < kMinBpm) return std::nullopt;
    return BeatFromBars{bars.best % 2, 2.0};
  }
  return BeatFromBars{bars.best % 3, 1.5};
}

// Downbeat logits that peak every three grid beats, with beat logits halfway
// through each bar near as strong as on its start and clearly stronger than
// on the grid beats inside it (a waltz's eighths there are no stronger than
// its beats), show a slow song's triplets counted in twos: the bar is two
// beats of one and a half grid beats. Bar starts halfway too are a fast waltz
// at half its tempo, its bars three halves. Only where those beats are under
// the range, so that the bar folds into four beats: in range it would be a
// bar of two, which a waltz's is likelier to be.
std::optional<BeatFromBars> bar_of_three_halved(GridLine grid, const TwelveBeats& bars,
                                                std::span<const float> beat_logits,
                                                std::span<const float> downbeat_logits) {
  if (kSecondsPerMinute / (1.5 * grid.period_s) >= kMinBpm) return std::nullopt;
  for (const unsigned beats : {3U, 6U, 9U}) {
    if (bars.down_on(beats) < kThreeOn) return std::nullopt;
  }
  for (const unsigned beats : {1U, 2U, 4U, 5U, 7U, 8U, 10U, 11U}) {
    if (bars.down_on(beats) > kElsewhereOn) return std::nullopt;
  }
  const GridLine between{grid.anchor_s + 0.5 * grid.period_s, grid.period_s};
  const std::array<double, 12> beat_between = mass_by_beat<3>(between, beat_logits, beat_logits);
  const std::array<double, 12> down_between = mass_by_beat<3>(between, beat_logits, downbeat_logits);
  double starts = 0.0;
  double inner = 0.0;
  double halfway = 0.0;
  double bar_starts = 0.0;
  double bar_starts_halfway = 0.0;
  for (const unsigned bar : {0U, 3U, 6U, 9U}) {
    const unsigned b = bars.best + bar;
    starts += bars.beat[b % 12];
    inner += 0.5 * (bars.beat[(b + 1) % 12] + bars.beat[(b + 2) % 12]);
    // The point one and a half grid beats on.
    halfway += beat_between[(b + 1) % 12];
    bar_starts += bars.down[b % 12];
    bar_starts_halfway += down_between[(b + 1) % 12];
  }
  if (halfway < kHalfBarBeat * starts || halfway < kHalfBarInner * inner) return std::nullopt;
  if (bar_starts_halfway > kElsewhereOn * bar_starts) return std::nullopt;
  return BeatFromBars{bars.best % 3, 1.5};
}

std::optional<BeatFromBars> beat_from_bars(GridLine grid, std::span<const float> beat_logits,
                                           std::span<const float> downbeat_logits) {
  const std::array<double, 12> down = mass_by_beat<3>(grid, beat_logits, downbeat_logits);
  const std::optional<unsigned> best = sure_strongest(down, grid, downbeat_logits);
  if (!best) return std::nullopt;
  const TwelveBeats bars{down, mass_by_beat<3>(grid, beat_logits, beat_logits), *best};
  if (std::optional<BeatFromBars> six = bar_of_six(grid, bars)) return six;
  return bar_of_three_halved(grid, bars, beat_logits, downbeat_logits);
}

// The tracker's downbeats fall on the grid's beats, clearly more of them
// than `shift` later: the beats are where the bars start, whatever the kick
// band's loudest onsets say.
bool downbeats_hold_the_beats(GridLine grid, std::span<const float> downbeats, double shift) {
  const std::size_t here = held_by(grid, downbeats);
  return here >= kLeastDownbeatsOn &&
         here > kDownbeatsLead * held_by({grid.anchor_s + shift, grid.period_s}, downbeats);
}

// The tracker hears next to no beat where a kick shift would move its beats,
// against a sure one (`here`, its beat activation on the grid) on its own: the
// kick band's loudest onsets there are a bass line louder than the kick under
// 180 Hz. A tracker that ran onto the off-beats still hears a little of the
// kicks it left.
bool tracker_hears_no_beat_there(GridLine grid, std::span<const float> beat_logits, double here, double shift) {
  if (here < kSureBeat) return false;
  const double there =
      bar_phase_from_logits({grid.anchor_s + shift, grid.period_s}, beat_logits, beat_logits).beat_activation;
  return there < kHeardShare * here;
}

// How far the chosen residue's mass leads every other one's.
double margin_of(const std::array<double, 4>& mass, unsigned chosen) {
  double other = 0.0;
  for (unsigned r = 0; r < 4; ++r) {
    if (r != chosen) other = std::max(other, mass[r]);
  }
  return mass[chosen] > 0.0 ? std::max(0.0, (mass[chosen] - other) / mass[chosen]) : 0.0;
}

}  // namespace

std::optional<RegularGrid> regularize(std::span<const float> beats, std::span<const float> downbeats,
                                      std::span<const float> beat_logits, std::span<const float> downbeat_logits,
                                      const BandEvidence* audio) {
  // The events the grid is fitted to: the tracker's beats, or the kicks where
  // those show the tracker at 2:3 or 3:2 of them.
  std::vector<double> times(beats.begin(), beats.end());
  std::vector<float> events(beats.begin(), beats.end());
  std::optional<GridFit> fit = fit_beats(times);
  if (!fit || !std::isfinite(fit->period) || fit->period <= 0.0) return std::nullopt;
  if (audio != nullptr) {
    if (std::optional<KickFit> kicks = kick_tempo_fit(fit->period, *audio)) {
      fit = std::move(kicks->fit);
      times = std::move(kicks->kicks);
      events.assign(times.begin(), times.end());
    }
  }
  if (std::optional<GridFit> across = line_across_half_beat_jumps(times, *fit)) fit = std::move(across);
  // A wandering tempo is better served by the line through the middle of its beats' spread.
  if (std::optional<GridFit> wandering = line_for_wandering_tempo(times, *fit)) fit = std::move(wandering);

  RegularGrid out;
  out.bpm_before_correction = kSecondsPerMinute / fit->period;
  // A track at a bound's whole tempo (175) read a hair over it keeps its
  // tempo when it snaps onto the bound; otherwise the range holds.
  Folded folded = fold_tempo(fit->period, kSnapReachBpm);
  GridLine grid = snap_to_integer({fit->offset, folded.period}, fit->inliers, times, out.integer_snapped);
  if (!in_range(grid.period_s)) {
    folded = fold_tempo(fit->period, 0.0);
    grid = snap_to_integer({fit->offset, folded.period}, fit->inliers, times, out.integer_snapped);
  }
  out.tempo_correction = folded.correction;
  // How many of the fitted line's beats a grid beat spans (a power of two
  // after the fold): the tracker's beats are measured at their own level.
  double fitted_per_grid_beat = folded.period / fit->period;
  bool bars_chose_beat = false;
  if (folded.correction == TempoCorrection::kHalved) {
    const long steps = beat_phase_of_fold(*fit, folded.period, times);
    grid.anchor_s += static_cast<double>(steps) * grid.period_s * fit->period / folded.period;
    // The last halving keeps the half the fit started on, which may be the
    // off-beats: the half holding far more of the tracker's beats is the
    // beat, and failing that, the half under far clearer bar starts.
    const GridLine other{grid.anchor_s + 0.5 * grid.period_s, grid.period_s};
    if (static_cast<double>(held_by<double>(other, times)) >
        kOtherHalfHolds * static_cast<double>(held_by<double>(grid, times))) {
      grid = other;
    }
    bars_chose_beat = moves_to_other_half(grid, beat_logits, downbeat_logits);
    if (bars_chose_beat) grid.anchor_s += 0.5 * grid.period_s;
  }
  if (const std::optional<unsigned> start = twice_the_tempo(grid, beat_logits, downbeat_logits)) {
    grid = {grid.anchor_s + static_cast<double>(*start) * grid.period_s, 2.0 * grid.period_s};
    fitted_per_grid_beat *= 2.0;
    out.tempo_correction = TempoCorrection::kHalved;
    const double bpm = kSecondsPerMinute / grid.period_s;
    out.integer_snapped = out.integer_snapped && bpm == std::round(bpm);
    bars_chose_beat = true;
  } else if (const std::optional<BeatFromBars> bars = beat_from_bars(grid, beat_logits, downbeat_logits)) {
    const double period = bars->beat_in_grid_beats * grid.period_s;
    const Folded into_range = fold_tempo(period, 0.0);
    if (in_range(into_range.period)) {
      fitted_per_grid_beat *= into_range.period / grid.period_s;
      grid = {grid.anchor_s + static_cast<double>(bars->start) * grid.period_s, into_range.period};
      // The tempo went down, unless the fold took it back up past the tracker's.
      out.tempo_correction =
          into_range.correction == TempoCorrection::kDoubled ? TempoCorrection::kDoubled : TempoCorrection::kHalved;
      const double bpm = kSecondsPerMinute / grid.period_s;
      out.integer_snapped = out.integer_snapped && bpm == std::round(bpm);
      bars_chose_beat = true;
    }
  }
  // The measures describe the grid as fitted; a move onto the kicks
  // shifts it as a whole afterwards, like the kick refinement.
  // Bar starts that chose the beat, the tracker's downbeats on the grid's
  // beats, or a tracker that hears no beat at all where the move would go,
  // outrank an off-beat bass in the kick band.
  const BarPhase bar = bar_phase_from_logits(grid, beat_logits, downbeat_logits);
  double kick_shift = audio != nullptr && !bars_chose_beat ? shift_onto_kicks_s(grid, *audio) : 0.0;
  if (kick_shift != 0.0 && (downbeats_hold_the_beats(grid, downbeats, kick_shift) ||
                            tracker_hears_no_beat_there(grid, beat_logits, bar.beat_activation, kick_shift))) {
    kick_shift = 0.0;
  }
  const GridLine placed{grid.anchor_s + kick_shift, grid.period_s};

  Confidence& c = out.confidence;
  // A tempo folded, halved or read anew from the bars leaves the tracker's
  // beats between the grid's own: they are measured against the grid at their
  // level, or a sound grid would read as a poor fit of half its beats.
  const GridLine fitted_level{grid.anchor_s, grid.period_s / fitted_per_grid_beat};
  c.residual_rms_ms = inlier_rms(fit->inliers, fitted_level) * 1000.0;
  const unsigned bar_phase = choose_bar_phase(bar, placed, audio);
  c.phase_mass = bar.phase_mass;
  c.bar_margin = bar_phase == bar.best ? bar.bar_margin : margin_of(bar.phase_mass, bar_phase);
  c.beat_activation = bar.beat_activation;
  c.downbeat_agreement = downbeat_agreement(downbeats, grid, bar_phase);
  c.grid_fit = grid_fit(events, fitted_level);
  c.tempo_drift_bpm = tempo_drift_bpm(times, grid.period_s, fitted_level.period_s);
  c.overall = overall_score(c);

  out.bpm = kSecondsPerMinute / grid.period_s;
  out.anchor_s = placed.anchor_s;
  out.bar_phase = bar_phase;
  out.first_downbeat_s = first_downbeat(placed, bar_phase);
  return out;
}

}  // namespace corvalane::grid
