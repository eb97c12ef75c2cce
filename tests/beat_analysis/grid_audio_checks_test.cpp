// The grid fitted from a tracker's beats that went astray in ways seen on real
// dance music, and checked against the audio's kick band where it has one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "beat_analysis/grid/bar_starts.hpp"
#include "beat_analysis/grid/harmony_changes.hpp"
#include "beat_analysis/grid/low_band.hpp"
#include "beat_analysis/grid/regularize.hpp"
#include "support/dance_tracks.hpp"
#include "support/kick_track.hpp"

namespace corvalane::grid {
namespace {

constexpr std::uint32_t kRate = 22050;

struct Beats {
  std::vector<float> times;
  std::vector<float> quiet_logits;  // the tracker's logits do not matter here
};

// The tracker's beats at `start + k * period + jitter(k)` for the listed k.
Beats beats_at(double period, const std::vector<int>& ks, double seconds, double (*jitter)(int) = nullptr,
               double start = 0.0) {
  Beats b;
  for (int k : ks) b.times.push_back(static_cast<float>(start + k * period + (jitter ? jitter(k) : 0.0)));
  b.quiet_logits.assign(static_cast<std::size_t>(seconds * kLogitFps), -30.0F);
  return b;
}

std::vector<int> every(int step, int count) {
  std::vector<int> ks;
  for (int k = 0; k < count; ++k) ks.push_back(k * step);
  return ks;
}

std::optional<RegularGrid> fit(const Beats& b, const BandEvidence* audio = nullptr) {
  return regularize(b.times, {}, b.quiet_logits, b.quiet_logits, audio);
}

double off_grid_s(double t, double period) { return std::abs(t - period * std::round(t / period)); }

// Timing that pulls every other interval short by a frame and a half, so the
// median interval lies more than 3 % under the beat.
double swung_early(int k) { return k % 2 == 1 ? -0.03 : 0.0; }

TEST(GridBeatsAstray, TheTempoIsFoundWhereTheMedianIntervalMisleads) {
  const double p87 = 60.0 / 87.0;
  const double p132 = 60.0 / 132.0;
  // Beats the tracker kept on one, two or three of every few beats (as on a
  // kick whose off-beat bass it half follows).
  std::vector<int> sparse;
  for (int k = 0; k < 130; ++k) {
    if (k % 7 == 0 || k % 7 == 1 || k % 7 == 4) sparse.push_back(k);
  }
  const struct {
    const char* name;
    Beats beats;
    double bpm;
  } cases[] = {
      {"87 with the median interval short", beats_at(p87, every(1, 88), 62.0, swung_early), 87.0},
      {"132 kept on some beats only", beats_at(p132, sparse, 60.0), 132.0},
  };
  for (const auto& c : cases) {
    const auto grid = fit(c.beats);
    ASSERT_TRUE(grid.has_value()) << c.name;
    EXPECT_NEAR(grid->bpm, c.bpm, 1e-9) << c.name;
    EXPECT_TRUE(grid->integer_snapped) << c.name;
  }
}

// A tracker at 240 marked every off-beat of a 120 BPM track as a beat too.
// Whichever half the fit starts on, the halved grid lands on the half its bar
// starts mark far more clearly, or on the half both its bar starts and its
// beats lean to; a lean of the bar starts alone moves nothing.
TEST(GridBeatsAstray, AGridHalvedFromTwiceTheTempoKeepsTheHalfItsBarStartsMark) {
  struct Case {
    const char* name;
    float bar_start_logit;    // downbeat logit on the bar starts
    float other_half_logit;   // and a quarter of a second after them
    float beat_logit;         // beat logit on the beats, against 0 on the off-beats
    bool follows_bar_starts;  // or keeps the half the fit started on, the first beat's
  };
  const Case cases[] = {
      {"bar starts far clearer", 6.0F, -30.0F, 0.0F, true},
      {"bar starts and beats both lean", 1.0F, 0.0F, 2.0F, true},
      {"bar starts lean, beats alike", 1.0F, 0.0F, 0.0F, false},
      {"bar starts lean, beats lean the other way", 1.0F, 0.0F, -2.0F, false},
  };
  const double seconds = 60.0;
  for (const Case& c : cases) {
    for (const double bar_start : {0.0, 0.25}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", bars start at " << bar_start << " s");
      Beats b = beats_at(0.25, every(1, 236), seconds);
      std::vector<float> beat_logits(b.quiet_logits.size(), -30.0F);
      for (double t = 0.0; t < seconds; t += 0.25) {
        const bool on_beat = off_grid_s(t - bar_start, 0.5) < 0.01;
        beat_logits[static_cast<std::size_t>(std::lround(t * kLogitFps))] = on_beat ? c.beat_logit : 0.0F;
      }
      std::vector<float> downbeat_logits(b.quiet_logits.size(), -30.0F);
      for (double t = bar_start; t + 0.25 < seconds; t += 2.0) {
        downbeat_logits[static_cast<std::size_t>(std::lround(t * kLogitFps))] = c.bar_start_logit;
        downbeat_logits[static_cast<std::size_t>(std::lround((t + 0.25) * kLogitFps))] = c.other_half_logit;
      }
      const auto grid = regularize(b.times, {}, beat_logits, downbeat_logits, nullptr);
      ASSERT_TRUE(grid.has_value());
      EXPECT_NEAR(grid->bpm, 120.0, 1e-9);
      EXPECT_EQ(grid->tempo_correction, TempoCorrection::kHalved);
      EXPECT_LT(off_grid_s(grid->anchor_s - (c.follows_bar_starts ? bar_start : 0.0), 0.5), 0.002);
      if (c.follows_bar_starts) {
        EXPECT_LT(off_grid_s(grid->first_downbeat_s - bar_start, 2.0), 0.002);
      }
    }
  }
}

// The tempo octave: downbeats on every other bar start of the tracker's beats
// (or clearly stronger there, with every other beat weaker) halve its tempo
// where the half is in range, and a bound's own whole tempo
// read a hair over it is not halved. Bars of six tracker beats are four beats
// of one and a half, or, where every other beat is weaker, three of two; bars
// of three with a beat halfway through are two beats of one and a half.
TEST(GridBeatsAstray, TheTempoOctaveFollowsTheBarStarts) {
  struct Case {
    const char* name;
    double tracker_bpm;
    int downbeat_every;  // tracker beats
    float odd_beat_logit;
    float half_bar_logit;  // the downbeat logit halfway through a bar of eight
    double bpm;
    TempoCorrection correction;
    bool beat_halfway = false;  // beat logits halfway through each bar too, odd_beat_logit inside it
  };
  const Case cases[] = {
      {"hip-hop read through its hats", 170.0, 8, 6.0F, -30.0F, 85.0, TempoCorrection::kHalved},
      {"hip-hop through its hats, its half bars marked weaker", 170.0, 8, 0.0F, 0.0F, 85.0, TempoCorrection::kHalved},
      {"half bars marked weaker, every beat alike", 170.0, 8, 6.0F, 0.0F, 170.0, TempoCorrection::kNone},
      {"drum and bass with a downbeat on every bar", 170.0, 4, 6.0F, -30.0F, 170.0, TempoCorrection::kNone},
      {"a half under the range is not taken", 150.0, 8, 6.0F, -30.0F, 150.0, TempoCorrection::kNone},
      {"175 read a hair over", 175.004, 4, 6.0F, -30.0F, 175.0, TempoCorrection::kNone},
      {"176 is over the range", 176.0, 4, 6.0F, -30.0F, 88.0, TempoCorrection::kHalved},
      {"a one-drop's triplets counted in twos", 93.0, 6, 6.0F, -30.0F, 124.0, TempoCorrection::kDoubled},
      {"three halves of a tempo in range", 150.0, 6, 6.0F, -30.0F, 100.0, TempoCorrection::kHalved},
      {"a waltz read through its eighths", 170.0, 6, 0.0F, -30.0F, 85.0, TempoCorrection::kHalved},
      {"a waltz in range keeps its bars of three", 170.0, 3, 6.0F, -30.0F, 170.0, TempoCorrection::kNone},
      {"a slow song's triplets counted in twos", 93.0, 3, 0.0F, -30.0F, 124.0, TempoCorrection::kDoubled, true},
      {"a waltz in range with a beat halfway keeps its bars", 120.0, 3, 0.0F, -30.0F, 120.0, TempoCorrection::kNone,
       true},
      {"a waltz with eighths as strong as its beats keeps its bars", 93.0, 3, 6.0F, -30.0F, 93.0,
       TempoCorrection::kNone, true},
      {"a fast waltz folded to half its tempo", 190.0, 3, 6.0F, -30.0F, 95.0, TempoCorrection::kHalved},
  };
  const double seconds = 60.0;
  for (const Case& c : cases) {
    const double period = 60.0 / c.tracker_bpm;
    Beats b = beats_at(period, every(1, static_cast<int>(seconds / period) - 1), seconds);
    std::vector<float> beat_logits(b.quiet_logits.size(), -30.0F);
    std::vector<float> downbeat_logits(b.quiet_logits.size(), -30.0F);
    for (std::size_t k = 0; k < b.times.size(); ++k) {
      const auto frame = static_cast<std::size_t>(std::lround(b.times[k] * kLogitFps));
      const std::size_t weaker_every = c.beat_halfway ? static_cast<std::size_t>(c.downbeat_every) : 2;
      beat_logits[frame] = k % weaker_every == 0 ? 6.0F : c.odd_beat_logit;
      if (k % static_cast<std::size_t>(c.downbeat_every) == 0) downbeat_logits[frame] = 6.0F;
      if (c.downbeat_every == 8 && k % 8 == 4) downbeat_logits[frame] = c.half_bar_logit;
      if (c.beat_halfway && k % static_cast<std::size_t>(c.downbeat_every) == 0) {
        const double halfway = b.times[k] + 0.5 * c.downbeat_every * period;
        beat_logits[static_cast<std::size_t>(std::lround(halfway * kLogitFps))] = 6.0F;
      }
    }
    const auto grid = regularize(b.times, {}, beat_logits, downbeat_logits, nullptr);
    ASSERT_TRUE(grid.has_value()) << c.name;
    EXPECT_NEAR(grid->bpm, c.bpm, 1e-9) << c.name;
    EXPECT_EQ(grid->tempo_correction, c.correction) << c.name;
    EXPECT_LT(off_grid_s(grid->anchor_s, 60.0 / c.bpm), 0.002) << c.name;
    // The grid's bar is four beats, which bars of three (or of one and a half) cannot follow.
    const double bar_in_beats = c.downbeat_every * period * c.bpm / 60.0;
    const long beats_per_bar = std::lround(bar_in_beats);
    if (beats_per_bar % 3 != 0 && std::abs(bar_in_beats - static_cast<double>(beats_per_bar)) < 1e-6) {
      EXPECT_LT(off_grid_s(grid->first_downbeat_s, 4.0 * 60.0 / c.bpm), 0.002) << c.name;
    }
  }
}

TEST(GridKickChecks, AGridLeftBetweenFourToTheFloorKicksMovesOntoThem) {
  const double period = 60.0 / 128.0;
  const std::vector<float> kicks = corvalane::testing::kick_track(40.0, 128.0, kRate);
  const BandEvidence audio = band_evidence(kicks, kRate);
  for (const double astray : {0.3, 0.5, 0.7}) {
    SCOPED_TRACE(::testing::Message() << astray << " of a beat after the kicks");
    const auto grid = fit(beats_at(period, every(1, 80), 40.0, nullptr, astray * period), &audio);
    ASSERT_TRUE(grid.has_value());
    EXPECT_NEAR(grid->bpm, 128.0, 1e-9);
    EXPECT_LT(off_grid_s(grid->anchor_s, period), 0.012);
  }
}

TEST(GridKickChecks, TheTrackersOwnBeatsAndDownbeatsOutrankTheKickBand) {
  // The kick band's loudest onsets half a beat from the tracker's beats, as
  // from an off-beat bass that drowns a light kick. The tracker's downbeats on
  // its own beats keep the grid there; on the onsets, or too few, they do not.
  // A sure tracker that hears a little beat on the onsets left the kicks for
  // an off-beat; one that hears none at all there heard a bass line.
  const double period = 60.0 / 128.0;
  const std::vector<float> kicks = corvalane::testing::kick_track(40.0, 128.0, kRate);
  const BandEvidence audio = band_evidence(kicks, kRate);
  const Beats tracker = beats_at(period, every(1, 80), 40.0, nullptr, 0.5 * period);
  constexpr float kQuiet = -30.0F;
  struct Case {
    const char* name;
    double downbeat_at;  // in beats after the onsets
    int downbeats;
    float logit_on_beats;  // the tracker's beat logits on its own beats and on the onsets
    float logit_on_onsets;
    bool moves;
  };
  const Case cases[] = {
      {"downbeats on the tracker's beats", 0.5, 20, kQuiet, kQuiet, false},
      {"downbeats on the onsets", 0.0, 20, kQuiet, kQuiet, true},
      {"two downbeats on the tracker's beats", 0.5, 2, kQuiet, kQuiet, true},
      {"a sure beat, and a little on the onsets", 0.0, 0, 4.0F, -1.4F, true},  // 0.98 and 0.2
      {"a sure beat, and none on the onsets", 0.0, 0, 4.0F, -8.0F, false},
      {"an unsure beat, and none on the onsets", 0.0, 0, -1.4F, -8.0F, true},
  };
  for (const Case& c : cases) {
    std::vector<float> downbeats;
    for (int k = 0; k < c.downbeats; ++k) downbeats.push_back(static_cast<float>((c.downbeat_at + 4 * k) * period));
    std::vector<float> beat_logits = tracker.quiet_logits;
    for (int k = 0; k < 80; ++k) {
      beat_logits[static_cast<std::size_t>(std::lround((k + 0.5) * period * kLogitFps))] = c.logit_on_beats;
      beat_logits[static_cast<std::size_t>(std::lround(k * period * kLogitFps))] = c.logit_on_onsets;
    }
    const auto grid = regularize(tracker.times, downbeats, beat_logits, tracker.quiet_logits, &audio);
    ASSERT_TRUE(grid.has_value()) << c.name;
    EXPECT_LT(off_grid_s(grid->anchor_s + (c.moves ? 0.0 : 0.5 * period), period), 0.012) << c.name;
  }
}

TEST(GridKickChecks, ATrackerAtTwoThirdsOfAFourToTheFloorKickIsReadAtTheKicks) {
  const std::vector<float> kicks = corvalane::testing::kick_track(40.0, 140.0, kRate);
  const BandEvidence audio = band_evidence(kicks, kRate);
  const Beats dotted = beats_at(1.5 * 60.0 / 140.0, every(1, 60), 40.0);
  EXPECT_NEAR(fit(dotted)->bpm, 93.333, 0.01) << "the tracker's own reading";
  const auto grid = fit(dotted, &audio);
  ASSERT_TRUE(grid.has_value());
  EXPECT_NEAR(grid->bpm, 140.0, 1e-9);
  EXPECT_LT(off_grid_s(grid->anchor_s, 60.0 / 140.0), 0.012);
  EXPECT_GT(grid->confidence.grid_fit, 0.95) << "measured on the kicks it was fitted to";
}

TEST(GridKickChecks, AnOffBeatBassAsLoudAsTheKickDoesNotPullTheGridOffIt) {
  // A plucked bass on every off-beat, alone for the first six bars, then with
  // a kick as loud on every beat: the bass wins the intro's beats, and where
  // the kick plays neither wins. The tracker's beats on the kicks stay.
  using namespace corvalane::testing::dance_detail;
  const double period = 60.0 / 124.0;
  const std::vector<double> kick_sound = kick(kRate, 0.6, 150.0, 50.0, 0.08, 0.25);
  const std::vector<double> pluck = kick(kRate, 0.6, 110.0, 55.0, 0.06, 0.2);
  std::vector<float> samples(static_cast<std::size_t>(40.0 * kRate), 0.0F);
  for (int k = 0; (k + 1) * period < 40.0; ++k) {
    if (k >= 24) add(samples, k * period, kRate, kick_sound);
    add(samples, (k + 0.5) * period, kRate, pluck);
  }
  const BandEvidence audio = band_evidence(samples, kRate);
  const auto grid = fit(beats_at(period, every(1, 56), 40.0, nullptr, 24 * period), &audio);
  ASSERT_TRUE(grid.has_value());
  EXPECT_NEAR(grid->bpm, 124.0, 1e-9);
  EXPECT_LT(off_grid_s(grid->anchor_s, period), 0.012);
}

TEST(GridKickChecks, WithoutAKickTheGridStaysWhereTheTrackerPutIt) {
  // Off-beat bass and hats alone; the tracker found the beat from something else.
  corvalane::testing::HousePattern no_kick;
  no_kick.seconds = 30.0;
  no_kick.intro_bars = 1000;
  std::vector<float> samples = corvalane::testing::house_track(no_kick, kRate);
  const BandEvidence audio = band_evidence(samples, kRate);
  const double period = 60.0 / 124.0;
  const auto grid = fit(beats_at(period, every(1, 60), 30.0), &audio);
  ASSERT_TRUE(grid.has_value());
  EXPECT_NEAR(grid->bpm, 124.0, 1e-9);
  EXPECT_LT(off_grid_s(grid->anchor_s, period), 0.002);
}

TEST(GridKickChecks, ALoudHatOrAFaintRumbleDoesNotPassForAKick) {
  // A kick mastered down to its click on every beat and a loud open hat
  // (noise falling 12 dB an octave below its highs) on every off-beat: a
  // gentle low-pass lets the hat's highs into the kick band, louder than the
  // click. A plucked bass 40 dB under the hat on the off-beats is all the kick band
  // then holds. The tracker's beats on the kicks stay.
  using namespace corvalane::testing::dance_detail;
  const double period = 60.0 / 126.0;
  const std::vector<double> click = kick(kRate, 0.2, 3000.0, 2000.0, 0.02, 0.1);
  for (const double rumble : {0.0, 0.01}) {
    SCOPED_TRACE(::testing::Message() << "off-beat bass at " << rumble);
    Noise noise;
    std::vector<double> open_hat = hat(kRate, 1.0, 0.2, 0.2, noise);
    for (std::size_t i = open_hat.size() - 1; i > 0; --i) open_hat[i] -= open_hat[i - 1];
    const std::vector<double> low_note = kick(kRate, rumble, 110.0, 55.0, 0.06, 0.2);
    std::vector<float> samples(static_cast<std::size_t>(40.0 * kRate), 0.0F);
    for (int k = 0; (k + 1) * period < 40.0; ++k) {
      add(samples, k * period, kRate, click);
      add(samples, (k + 0.5) * period, kRate, open_hat);
      add(samples, (k + 0.5) * period, kRate, low_note);
    }
    const BandEvidence audio = band_evidence(samples, kRate);
    const auto grid = fit(beats_at(period, every(1, 82), 40.0), &audio);
    ASSERT_TRUE(grid.has_value());
    EXPECT_NEAR(grid->bpm, 126.0, 1e-9);
    EXPECT_LT(off_grid_s(grid->anchor_s, period), 0.012);
  }
}

// Every bar alike, so the tracker's downbeats cannot tell the bar: the music
// starts on one, and neither the silence before it nor the silence after its
// end is a phrase change, wherever start and end fall against the beats
// compared around a step.
TEST(GridBarStarts, AnEvenHousePatternStartsItsBarsWhereTheMusicStarts) {
  struct Case {
    double lead_beats;
    double tail_beats;
  };
  for (const Case c :
       {Case{0, 0}, Case{0, 1}, Case{0, 2}, Case{0, 3}, Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{5, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.lead_beats << " beats of silence before, " << c.tail_beats << " after");
    corvalane::testing::HousePattern house;
    house.bpm = 120.0;
    house.seconds = 32 * 4 * 0.5;
    const std::vector<float> music = corvalane::testing::house_track(house, kRate);
    std::vector<float> samples(static_cast<std::size_t>(c.lead_beats * 0.5 * kRate), 0.0F);
    samples.insert(samples.end(), music.begin(), music.end());
    samples.resize(samples.size() + static_cast<std::size_t>(c.tail_beats * 0.5 * kRate), 0.0F);
    const BandEvidence audio = band_evidence(samples, kRate);
    const double seconds = static_cast<double>(samples.size()) / kRate;
    const auto grid = fit(beats_at(0.5, every(1, static_cast<int>(seconds / 0.5)), seconds), &audio);
    ASSERT_TRUE(grid.has_value());
    EXPECT_LT(off_grid_s(grid->first_downbeat_s - c.lead_beats * 0.5, 2.0), 0.005)
        << "first downbeat at " << grid->first_downbeat_s;
  }
}

// The tracker's downbeats mark the middle of every bar, where the music
// starts on its first beat: a lead short of half gives way to where the music
// starts, a wider one places the bar alone.
TEST(GridBarStarts, DownbeatLogitsOverruleTheMusicsStartOnlyByAWideLead) {
  struct Case {
    double lead;              // (mass on the middle - mass on the start) / mass on the middle
    double first_downbeat_s;  // modulo a bar of 2 s
  };
  for (const Case c : {Case{0.4, 0.0}, Case{0.6, 1.0}}) {
    SCOPED_TRACE(::testing::Message() << "downbeat logits lead by " << c.lead);
    corvalane::testing::HousePattern house;
    house.bpm = 120.0;
    house.seconds = 32 * 4 * 0.5;
    const std::vector<float> samples = corvalane::testing::house_track(house, kRate);
    const BandEvidence audio = band_evidence(samples, kRate);
    const Beats b = beats_at(0.5, every(1, static_cast<int>(house.seconds / 0.5)), house.seconds);
    // Probability 0.8 on each bar's third beat, 0.8 (1 - lead) on its first.
    const auto logit = [](double p) { return static_cast<float>(std::log(p / (1.0 - p))); };
    std::vector<float> downbeats(b.quiet_logits.size(), -30.0F);
    for (double t = 0.0; t + 1.0 < house.seconds; t += 2.0) {
      downbeats[static_cast<std::size_t>(std::lround(t * kLogitFps))] = logit(0.8 * (1.0 - c.lead));
      downbeats[static_cast<std::size_t>(std::lround((t + 1.0) * kLogitFps))] = logit(0.8);
    }
    const auto grid = regularize(b.times, {}, b.quiet_logits, downbeats, &audio);
    ASSERT_TRUE(grid.has_value());
    EXPECT_LT(off_grid_s(grid->first_downbeat_s - c.first_downbeat_s, 2.0), 0.005)
        << "first downbeat at " << grid->first_downbeat_s;
  }
}

// A phrase change lands on its first beat, not on the fill that leads into it
// nor on the crash that rings past it. Beats of 0.5 s, ten hops each; the
// music starts on beat 0, so bar starts weigh residue 0 once for the start.
TEST(GridBarStarts, APhraseChangeCountsOnItsFirstBeat) {
  struct Level {
    double low;
    double full;
  };
  // What lies between the two phrases: a roll on the last two beats before
  // the change, a crash ringing on its first beat, or a gap of two beats
  // before it, after which the first beat comes back at the old level and
  // the new one (a bass coming in) lifts the beats after it.
  enum class Between { kRoll, kRing, kGap };
  struct Case {
    const char* name;
    Level before, between, after;
    Between shape;
  };
  const Case cases[] = {
      {"a snare roll into the drop", {1e-6, 1e-2}, {5e-2, 0.5}, {1.0, 1.0}, Between::kRoll},
      {"a crash ringing into a breakdown", {1.0, 1.0}, {3e-2, 0.3}, {1e-7, 1e-2}, Between::kRing},
      {"a gap before the drop", {0.28, 0.28}, {4e-3, 0.1}, {0.9, 0.9}, Between::kGap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kChange = 64;  // the phrase's first beat, a bar start
    constexpr int kBeats = 128;
    constexpr int kHopsPerBeat = 10;
    BandEvidence audio;
    audio.hop_s = 0.05;
    audio.duration_s = kBeats * 0.5;
    for (int beat = 0; beat < kBeats; ++beat) {
      const bool two_before = beat >= kChange - 2 && beat < kChange;
      const bool between = c.shape == Between::kRing ? beat == kChange : two_before;
      const bool old_level = beat < kChange || (c.shape == Between::kGap && beat == kChange);
      const Level level = between ? c.between : old_level ? c.before : c.after;
      for (int h = 0; h < kHopsPerBeat; ++h) {
        audio.low.push_back(level.low);
        audio.full.push_back(level.full);
        audio.rise.push_back(0.0);
      }
    }
    const BarStarts starts = bar_starts(GridLine{0.0, 0.5}, audio);
    EXPECT_GT(starts.mass[0], 1.0) << "the change adds to the start's residue";
    if (c.shape == Between::kGap) {
      // The gap's own start is a step too, half a bar off.
      EXPECT_EQ(starts.mass[1] + starts.mass[3], 0.0);
      EXPECT_TRUE(starts.clear);
      EXPECT_EQ(starts.best, 0U);
    } else {
      EXPECT_EQ(starts.mass[1] + starts.mass[2] + starts.mass[3], 0.0);
    }
  }
}

// Log-mel frames at 50 a second whose low bands hold one chord per `beats_per_chord`
// beats of 0.5 s, the first change on beat `first_change`; the high bands never move.
MelFrames chords(double seconds, int beats_per_chord, int first_change) {
  MelFrames mel{{}, 128, 50.0};
  const auto frames = static_cast<std::size_t>(seconds * mel.fps);
  for (std::size_t t = 0; t < frames; ++t) {
    const int beat = static_cast<int>(static_cast<double>(t) / mel.fps / 0.5);
    const int chord = (beat - first_change + 4 * beats_per_chord) / beats_per_chord;
    for (std::size_t b = 0; b < mel.bands; ++b) {
      const bool sounding = b < 60 && (b + 7 * static_cast<std::size_t>(chord)) % 5 == 0;
      mel.values.push_back(sounding ? 6.0F : 1.0F);
    }
  }
  return mel;
}

TEST(GridBarStarts, HarmonyMarksTheBeatItChangesOn) {
  struct Case {
    int beats_per_chord;
    int first_change;
    bool clear;
    unsigned best;  // beat residue, when clear
  };
  for (const Case c : {Case{4, 0, true, 0}, Case{4, 1, true, 1}, Case{4, 3, true, 3}, Case{8, 2, true, 2},
                       Case{2, 0, false, 0}, Case{1, 0, false, 0}}) {
    SCOPED_TRACE(::testing::Message() << "a chord every " << c.beats_per_chord << " beats from beat "
                                      << c.first_change);
    const BarStarts found = harmony_changes(GridLine{0.0, 0.5}, chords(64.0, c.beats_per_chord, c.first_change));
    EXPECT_EQ(found.clear, c.clear);
    if (c.clear) {
      EXPECT_EQ(found.best, c.best);
    }
  }
  EXPECT_FALSE(harmony_changes(GridLine{0.0, 0.5}, MelFrames{}).clear);
}

// No level step marks the bar, and the downbeat logits tie on some of its
// beats: where the chords change decides among those beats. Logits tied on
// the first and third beats know the bar's halves, so chords changing on the
// second beat do not move the bar between them; tied on every beat, they do.
TEST(GridBarStarts, WhereNothingElseTellsTheBarTheHarmonyDoes) {
  struct Case {
    std::vector<int> marked;  // beats of each bar the downbeat logits mark alike
    int chords_from;          // the beat the chords change on every bar; -1 for none
    double first_downbeat_s;
    double modulo_s;  // 1 s where either half of the bar will do
  };
  const double seconds = 64.0;
  const Beats b = beats_at(0.5, every(1, static_cast<int>(seconds / 0.5)), seconds);
  for (const Case& c : {Case{{0, 2}, 2, 1.0, 2.0}, Case{{0, 2}, 1, 0.0, 1.0}, Case{{0, 2}, -1, 0.0, 1.0},
                        Case{{0, 1, 2, 3}, 1, 0.5, 2.0}}) {
    SCOPED_TRACE(::testing::Message() << c.marked.size() << " beats marked, chords from beat " << c.chords_from);
    std::vector<float> downbeats(b.quiet_logits.size(), -30.0F);
    for (double t = 0.0; t + 2.0 <= seconds; t += 2.0) {
      for (int beat : c.marked) downbeats[static_cast<std::size_t>(std::lround((t + 0.5 * beat) * kLogitFps))] = 1.4F;
    }
    BandEvidence audio;
    if (c.chords_from >= 0) audio.mel = chords(seconds, 4, c.chords_from);
    const auto grid = regularize(b.times, {}, b.quiet_logits, downbeats, &audio);
    ASSERT_TRUE(grid.has_value());
    EXPECT_LT(off_grid_s(grid->first_downbeat_s - c.first_downbeat_s, c.modulo_s), 0.005)
        << "first downbeat at " << grid->first_downbeat_s;
  }
}

}  // namespace
}  // namespace corvalane::grid
