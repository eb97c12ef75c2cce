#include "beat_analysis/grid/regularize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "beat_analysis/grid/confidence.hpp"

namespace corvalane::grid {
namespace {

constexpr float kQuietLogit = -30.0f;  // σ ≈ 1e-13: no beat
constexpr float kLoudLogit = 30.0f;    // σ ≈ 1: certain beat

struct Track {
  std::vector<float> beats;
  std::vector<float> downbeats;
  std::vector<float> beat_logits;
  std::vector<float> downbeat_logits;
};

// Beats at a steady tempo; every fourth one, from beat `downbeat_of`, is a downbeat.
Track steady_track(double bpm, double start_s, int count, int downbeat_of = 0) {
  Track t;
  const double period = 60.0 / bpm;
  const double end_s = start_s + count * period + 1.0;
  const auto frames = static_cast<std::size_t>(end_s * kLogitFps);
  t.beat_logits.assign(frames, kQuietLogit);
  t.downbeat_logits.assign(frames, kQuietLogit);
  for (int i = 0; i < count; ++i) {
    const double time = start_s + i * period;
    const auto frame = static_cast<std::size_t>(std::lround(time * kLogitFps));
    t.beats.push_back(static_cast<float>(time));
    t.beat_logits[frame] = kLoudLogit;
    if (i % 4 == downbeat_of % 4) {
      t.downbeats.push_back(static_cast<float>(time));
      t.downbeat_logits[frame] = kLoudLogit;
    }
  }
  return t;
}

std::optional<RegularGrid> run(const Track& t) {
  return regularize(t.beats, t.downbeats, t.beat_logits, t.downbeat_logits);
}

TEST(GridRegularize, TooFewOrDegenerateBeatsGiveNoGrid) {
  Track seven = steady_track(120, 0.25, 7);
  Track stacked = steady_track(120, 0.25, 16);
  stacked.beats.assign(16, 2.0f);  // zero intervals: no period to search
  Track nan = steady_track(120, 0.25, 16);
  nan.beats[3] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(run(seven).has_value());
  EXPECT_FALSE(run(stacked).has_value());
  EXPECT_FALSE(run(nan).has_value());
}

TEST(GridRegularize, SixteenBeatsHalfASecondApart) {
  const auto grid = run(steady_track(120, 0.25, 16));
  ASSERT_TRUE(grid.has_value());
  EXPECT_NEAR(grid->bpm, 120.0, 1e-9);
  EXPECT_NEAR(std::remainder(grid->anchor_s - 0.25, 0.5), 0.0, 1e-6);
  EXPECT_EQ(grid->tempo_correction, TempoCorrection::kNone);
  EXPECT_TRUE(grid->integer_snapped);
  EXPECT_DOUBLE_EQ(grid->confidence.grid_fit, 1.0);
  EXPECT_NEAR(grid->confidence.residual_rms_ms, 0.0, 1e-3);
  EXPECT_NEAR(grid->confidence.tempo_drift_bpm, 0.0, 1e-3);
  EXPECT_NEAR(grid->first_downbeat_s, 0.25, 1e-6);
  EXPECT_NEAR(grid->confidence.downbeat_agreement, 1.0, 1e-12);
  EXPECT_NEAR(grid->confidence.bar_margin, 1.0, 1e-9);
}

TEST(GridRegularize, TempoFoldsIntoTheDjRange) {
  struct Case {
    double bpm;
    double folded;
    TempoCorrection correction;
  };
  const Case cases[] = {
      {70.0, 140.0, TempoCorrection::kDoubled}, {38.0, 152.0, TempoCorrection::kDoubled},
      {180.0, 90.0, TempoCorrection::kHalved},  {360.0, 90.0, TempoCorrection::kHalved},
      {78.01, 78.0, TempoCorrection::kNone},    {174.99, 175.0, TempoCorrection::kNone},
      {128.0, 128.0, TempoCorrection::kNone},
  };
  for (const Case& c : cases) {
    const auto grid = run(steady_track(c.bpm, 0.1, 32));
    ASSERT_TRUE(grid.has_value()) << c.bpm;
    EXPECT_NEAR(grid->bpm, c.folded, 1e-6) << c.bpm;
    EXPECT_NEAR(grid->bpm_before_correction, c.bpm, 1e-3) << c.bpm;
    EXPECT_EQ(grid->tempo_correction, c.correction) << c.bpm;
    // Every beat of a steady track is explained, the off-beats of a folded tempo too.
    EXPECT_DOUBLE_EQ(grid->confidence.grid_fit, 1.0) << c.bpm;
    EXPECT_LT(grid->confidence.residual_rms_ms, 2.0) << c.bpm;  // the whole-tempo snap costs a little
  }
}

TEST(GridRegularize, FoldingTwoOctavesKeepsTheBeatsNotTheEighths) {
  // Drum and bass at 181.5 whose tracker also marked the eighth after every
  // second beat: the fit runs at the eighths (363), two octaves over the
  // range. The grid at 90.75 must sit on the beats, whichever eighth the fit
  // started from.
  for (const double start : {0.4, 0.4 + 30.0 / 181.5, 0.4 + 60.0 / 181.5, 0.4 + 90.0 / 181.5}) {
    Track t = steady_track(181.5, start, 240);
    std::vector<float> beats;
    for (std::size_t i = 0; i < t.beats.size(); ++i) {
      beats.push_back(t.beats[i]);
      if (i % 2 == 1) beats.push_back(t.beats[i] + static_cast<float>(30.0 / 181.5));
    }
    t.beats = beats;
    const auto grid = run(t);
    ASSERT_TRUE(grid.has_value()) << start;
    EXPECT_NEAR(grid->bpm, 90.75, 1e-4) << start;
    EXPECT_EQ(grid->tempo_correction, TempoCorrection::kHalved) << start;
    EXPECT_NEAR(std::remainder(grid->anchor_s - start, 60.0 / 181.5), 0.0, 1e-3) << start;
  }
}

TEST(GridRegularize, HalvingKeepsTheHalfHoldingMostBeats) {
  // Funk at 96 whose tracker ran at 192: every beat and the off-beat after
  // two in five, with no downbeat logits to tell the halves apart. The grid
  // at 96 sits on the beats, whichever the fit started from.
  const double period = 60.0 / 96.0;
  for (const double start : {0.3, 0.45, 0.6, 0.75}) {
    Track t = steady_track(96, start, 120);
    std::fill(t.downbeat_logits.begin(), t.downbeat_logits.end(), kQuietLogit);
    t.downbeats.clear();
    std::vector<float> beats;
    for (std::size_t i = 0; i < t.beats.size(); ++i) {
      beats.push_back(t.beats[i]);
      if (i % 5 < 2) beats.push_back(t.beats[i] + static_cast<float>(period / 2.0));
    }
    t.beats = beats;
    const auto grid = run(t);
    ASSERT_TRUE(grid.has_value()) << start;
    EXPECT_NEAR(grid->bpm, 96.0, 0.01) << start;
    EXPECT_NEAR(std::remainder(grid->anchor_s - start, period), 0.0, 0.01) << start;
  }
}

TEST(GridRegularize, AStretchOnTheOffBeatsNeitherTiltsNorMovesTheGrid) {
  // At 181 the tracker follows the off-beats for 60 of 160 beats, at the
  // start or at the end: the line through both stretches drifts from one to
  // the other. The grid keeps the tempo (halved) and the beats.
  const double period = 60.0 / 181.0;
  struct Stretch {
    std::size_t from, to;
  };
  for (const Stretch off : {Stretch{0, 60}, Stretch{100, 160}}) {
    Track t = steady_track(181, 0.3, 160);
    for (std::size_t i = off.from; i < off.to; ++i) t.beats[i] += static_cast<float>(period / 2.0);
    const auto grid = run(t);
    ASSERT_TRUE(grid.has_value()) << off.from;
    EXPECT_NEAR(grid->bpm, 90.5, 0.01) << off.from;
    EXPECT_NEAR(std::remainder(grid->anchor_s - 0.3, period), 0.0, 0.01) << off.from;
  }
}

TEST(GridRegularize, SwungEighthsDoNotMakeAGridAtTwoThirdsOfTheBeat) {
  // Hip-hop at 78 whose tracker marked every second beat, a little early or
  // late; in every fourth bar also the swung eighth two thirds into the beat
  // and the sixteenth a third into the next, and now and then a straight
  // off-beat. A grid at two thirds of the beat (117) keeps the most of them;
  // the beat's own grid keeps as many for each of its beats.
  const double period = 60.0 / 78.0;
  for (const double jitter : {0.015, 0.025}) {
    const Track steady = steady_track(78, 0.5, 128);
    std::vector<float> beats;
    auto add = [&](double time) {
      beats.push_back(static_cast<float>(time + jitter * std::sin(2.3 * static_cast<double>(beats.size()))));
    };
    for (std::size_t i = 0; i < steady.beats.size(); i += 2) {
      const double beat = steady.beats[i];
      add(beat);
      if (i % 16 < 4) {
        add(beat + 2.0 * period / 3.0);
        add(beat + 4.0 * period / 3.0);
      }
      if (i % 8 == 0) add(beat + 1.5 * period);
    }
    Track t = steady;
    t.beats = beats;
    const auto grid = run(t);
    ASSERT_TRUE(grid.has_value()) << jitter;
    EXPECT_NEAR(grid->bpm, 78.0, 0.05) << jitter;
    EXPECT_NEAR(std::remainder(grid->anchor_s - 0.5, period), 0.0, 0.03) << jitter;
  }
}

TEST(GridRegularize, BeatsAShortPeriodHoldsByChanceDoNotSetTheTempo) {
  // Trackers that change level partway, their beats on 20 ms frames: every
  // second beat of drum and bass at 195.13 and then, half a beat on, every
  // beat; every beat of hardcore at 175.46 and then every half beat. Grids
  // at short periods catch most of these by chance alone.
  struct Case {
    double fine_bpm;  // of the later, finer level
    int coarse;       // beats two fine steps apart
    double joint;     // fine steps from the last of them to the first fine one
    int fine;
    double expected_bpm;
  };
  for (const Case c : {Case{195.13, 54, 2.5, 206, 97.565}, Case{350.92, 76, 3.0, 147, 87.73}}) {
    Track t = steady_track(c.fine_bpm / 2.0, 0.5, 8);
    t.beats.clear();
    double time = 0.5;
    auto add = [&](double steps) {
      t.beats.push_back(static_cast<float>(std::round(time * kLogitFps) / kLogitFps));
      time += steps * 60.0 / c.fine_bpm;
    };
    for (int i = 1; i < c.coarse; ++i) add(2.0);
    add(c.joint);
    for (int i = 0; i < c.fine; ++i) add(1.0);
    const auto grid = run(t);
    ASSERT_TRUE(grid.has_value()) << c.fine_bpm;
    EXPECT_NEAR(grid->bpm, c.expected_bpm, 0.1) << c.fine_bpm;
  }
}

TEST(GridRegularize, IntegerSnapOnlyWhenNearlyFree) {
  struct Case {
    const char* name;
    double bpm;
    int beats;
    bool snapped;
  };
  // 127.95 bpm drifts 0.18 ms a beat from 128: about 10 ms rms over 200 beats, 1 ms over 16.
  const Case cases[] = {
      {"short stretch near 128", 127.95, 16, true},
      {"long track near 128", 127.95, 200, false},
      {"too far from a whole number", 127.8, 16, false},
  };
  for (const Case& c : cases) {
    const auto grid = run(steady_track(c.bpm, 0.1, c.beats));
    ASSERT_TRUE(grid.has_value()) << c.name;
    EXPECT_EQ(grid->integer_snapped, c.snapped) << c.name;
    EXPECT_NEAR(grid->bpm, c.snapped ? std::round(c.bpm) : c.bpm, 1e-4) << c.name;
  }
}

// Distance from each beat to the nearest grid line, the furthest.
double furthest_off(const RegularGrid& grid, const std::vector<float>& beats) {
  const double period = 60.0 / grid.bpm;
  double furthest = 0.0;
  for (float b : beats) furthest = std::max(furthest, std::abs(std::remainder(b - grid.anchor_s, period)));
  return furthest;
}

TEST(GridRegularize, WanderingTempoKeepsEveryBeatNearTheGrid) {
  // A tempo that eases off and picks up again: beats lag a parabola behind a
  // steady 99.95, 125 ms more at the ends than in the middle. A straight line
  // through the middle of that spread misses no beat by over 63 ms; the
  // least-squares one, or the whole 100 it snaps to, drops the ends.
  Track wandering = steady_track(99.95, 0.3, 80);
  for (std::size_t i = 0; i < wandering.beats.size(); ++i) {
    const double x = (static_cast<double>(i) - 39.5) / 39.5;
    wandering.beats[i] += static_cast<float>(0.125 * x * x);
  }
  // A steady 128 with a beat now and then 90 ms off either way: no run, so
  // the fitted line and its whole tempo stay.
  Track strays = steady_track(128, 0.2, 96);
  for (std::size_t i = 5; i < strays.beats.size(); i += 9) strays.beats[i] += (i % 2 == 0 ? 0.09f : -0.09f);

  const auto wander_grid = run(wandering);
  ASSERT_TRUE(wander_grid.has_value());
  EXPECT_LE(furthest_off(*wander_grid, wandering.beats), 0.07);
  EXPECT_FALSE(wander_grid->integer_snapped);
  const auto stray_grid = run(strays);
  ASSERT_TRUE(stray_grid.has_value());
  EXPECT_TRUE(stray_grid->integer_snapped);
  EXPECT_NEAR(stray_grid->bpm, 128.0, 1e-9);
  EXPECT_NEAR(std::remainder(stray_grid->anchor_s - 0.2, 60.0 / 128.0), 0.0, 1e-3);
}

TEST(GridRegularize, JitterMissingAndExtraBeatsAt128) {
  Track t = steady_track(128, 0.2, 96, 2);
  std::vector<float> beats;
  for (std::size_t i = 0; i < t.beats.size(); ++i) {
    if (i % 11 == 4) continue;  // missed
    beats.push_back(t.beats[i] + static_cast<float>(0.008 * std::sin(i * 2.3)));
    if (i % 19 == 7) beats.push_back(t.beats[i] + 0.234f);  // off-beat, 234 ms late
  }
  t.beats = beats;
  const auto grid = run(t);
  ASSERT_TRUE(grid.has_value());
  EXPECT_TRUE(grid->integer_snapped);
  EXPECT_NEAR(grid->bpm, 128.0, 1e-9);
  const double extras = 4.0;  // i = 7, 45, 64, 83 (26 was missed)
  EXPECT_NEAR(grid->confidence.grid_fit, (beats.size() - extras) / beats.size(), 1e-12);
  EXPECT_LT(grid->confidence.residual_rms_ms, 8.0);
  EXPECT_NEAR(grid->first_downbeat_s, 0.2 + 2 * 60.0 / 128.0, 1e-3);
  EXPECT_LT(grid->confidence.tempo_drift_bpm, 0.1);
}

TEST(GridRegularize, DriftBetweenHalves) {
  Track moving = steady_track(120, 0.1, 32);
  const double join = moving.beats.back();
  for (int i = 1; i <= 32; ++i) moving.beats.push_back(static_cast<float>(join + i * 60.0 / 124.0));
  // Steady, but the tracker marked a triplet pickup before every other beat
  // of the second half: that half alone has a median interval of a third.
  Track pickups = steady_track(120, 0.1, 64);
  for (int i = 33; i < 64; i += 2) pickups.beats.push_back(static_cast<float>(0.1 + (i - 1.0 / 3.0) * 0.5));
  std::sort(pickups.beats.begin(), pickups.beats.end());
  // A tracker at 180 folded to 90.
  const Track folded = steady_track(180, 0.1, 64);
  const struct {
    const char* name;
    const Track& track;
    double drift;
  } cases[] = {{"from 120 to 124", moving, 4.0}, {"steady with pickups", pickups, 0.0}, {"folded", folded, 0.0}};
  for (const auto& c : cases) {
    const auto grid = run(c.track);
    ASSERT_TRUE(grid.has_value()) << c.name;
    EXPECT_NEAR(grid->confidence.tempo_drift_bpm, c.drift, 0.05) << c.name;
  }
}

TEST(GridRegularize, UnfittableHalfMakesDriftNanAndHalvesOverall) {
  for (int count : {8, 15}) {
    const auto grid = run(steady_track(120, 0.1, count));
    ASSERT_TRUE(grid.has_value()) << count;
    const Confidence& c = grid->confidence;
    EXPECT_TRUE(std::isnan(c.tempo_drift_bpm)) << count;
    const double weighted = 0.35 * c.grid_fit + 0.15 * c.beat_activation + 0.25 * std::min(c.bar_margin, 0.6) / 0.6 +
                            0.25 * c.downbeat_agreement;
    EXPECT_NEAR(c.overall, 0.5 * weighted, 1e-12) << count;
    EXPECT_GT(c.overall, 0.45) << count;
  }
}

TEST(GridRegularize, NoDetectedDownbeatsStillTakesBarPhaseFromLogits) {
  Track t = steady_track(120, 0.1, 32, 3);
  t.downbeats.clear();
  const auto grid = run(t);
  ASSERT_TRUE(grid.has_value());
  EXPECT_DOUBLE_EQ(grid->confidence.downbeat_agreement, 0.0);
  EXPECT_NEAR(grid->first_downbeat_s, 0.1 + 3 * 0.5, 1e-6);
}

TEST(GridBarPhase, TiedMassesPickTheLowerResidueWithNoMargin) {
  std::vector<float> beat_logits(400, 0.0f);
  std::vector<float> downbeat_logits(400, kQuietLogit);
  for (int k = 0; k * 25 < 400; ++k)
    if (k % 4 == 1 || k % 4 == 3) downbeat_logits[k * 25] = kLoudLogit;  // 0.5 s grid at 50 frames a second
  const BarPhase bar = bar_phase_from_logits({0.0, 0.5}, beat_logits, downbeat_logits);
  EXPECT_EQ(bar.best, 1u);
  EXPECT_DOUBLE_EQ(bar.bar_margin, 0.0);
  EXPECT_NEAR(bar.beat_activation, 0.5, 1e-12);  // σ(0)
}

TEST(GridFirstDownbeat, EarliestBarStartAtOrAfterZero) {
  struct Case {
    double anchor_s, period_s;
    unsigned phase;
    double expected_s;
  };
  const Case cases[] = {
      {1.9, 0.5, 1, 0.4}, {-0.3, 0.5, 0, 1.7}, {0.0, 0.5, 0, 0.0}, {0.0, 0.5, 3, 1.5}, {-5.0, 0.5, 2, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(first_downbeat({c.anchor_s, c.period_s}, c.phase), c.expected_s, 1e-12) << c.anchor_s << " " << c.phase;
}

}  // namespace
}  // namespace corvalane::grid
