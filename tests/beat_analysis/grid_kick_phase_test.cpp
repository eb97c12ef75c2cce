#include "beat_analysis/grid/kick_phase.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace corvalane::grid {
namespace {

constexpr std::uint32_t kRate = 22050;
constexpr double kHopS = 128.0 / kRate;  // about 5.8 ms
constexpr double kBpm = 120.0;
constexpr double kPeriodS = 0.5;

// Novelty that is 1 exactly `d` hops after each grid beat's own hop, 0 elsewhere.
std::vector<double> novelty_after_beats(double anchor_s, double duration_s, std::vector<int> ds) {
  std::vector<double> n(static_cast<std::size_t>(duration_s / kHopS) + 1, 0.0);
  for (double t = anchor_s; t <= duration_s; t += kPeriodS) {
    for (int d : ds) {
      const auto i = static_cast<long>(std::lround(t / kHopS)) + d;
      if (i >= 0 && i < static_cast<long>(n.size())) n[static_cast<std::size_t>(i)] = 1.0;
    }
  }
  return n;
}

TEST(GridKickShift, WholeHopOffsetsAndRefusals) {
  struct Case {
    const char* name;
    std::vector<int> onsets_after;  // hops after each beat
    double expected_hops;
  };
  const Case cases[] = {
      {"two hops late", {2}, 2.0},
      {"three hops early", {-3}, -3.0},
      {"on the beat", {0}, 0.0},
      {"at the last offset: left alone", {5}, 0.0},
      {"at the first offset: left alone", {-5}, 0.0},
      {"outside the search", {8}, 0.0},
      {"equal at -1 and +1: the later wins", {-1, 1}, 1.0},
      {"flat everywhere: nothing stands out", {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5}, 0.0},
  };
  const double duration_s = 20.0;
  for (const Case& c : cases) {
    const auto n = novelty_after_beats(0.25, duration_s, c.onsets_after);
    EXPECT_NEAR(kick_shift_s(n, kHopS, kBpm, 0.25, duration_s), c.expected_hops * kHopS, 1e-12) << c.name;
  }
}

TEST(GridKickShift, TwoHopsLateIsAboutElevenMilliseconds) {
  const auto n = novelty_after_beats(0.25, 20.0, {2});
  EXPECT_NEAR(kick_shift_s(n, kHopS, kBpm, 0.25, 20.0) * 1000.0, 11.61, 0.01);
}

TEST(GridKickPhase, SilenceLeavesTheGridAlone) {
  RegularGrid grid;
  grid.bpm = kBpm;
  grid.anchor_s = 0.1;
  grid.first_downbeat_s = 0.1;
  const std::vector<float> silence(kRate * 10, 0.0f);
  for (double v : kick_novelty(silence, kRate)) ASSERT_EQ(v, 0.0);
  EXPECT_EQ(refine_phase_to_kick(grid, silence, kRate), 0.0);
  EXPECT_EQ(grid.anchor_s, 0.1);
  EXPECT_EQ(grid.first_downbeat_s, 0.1);
}

// 60 Hz kicks `lead_s` before each beat of a 120 BPM grid from `anchor_s`.
std::vector<float> kicks_before_beats(double anchor_s, double lead_s) {
  std::vector<float> samples(kRate * 20, 0.0f);
  for (double beat = anchor_s; beat < 19.5; beat += kPeriodS) {
    const auto start = static_cast<std::size_t>((beat - lead_s) * kRate);
    for (std::size_t i = 0; i < kRate / 20; ++i) {
      const double t = static_cast<double>(i) / kRate;
      samples[start + i] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 60.0 * t) * std::exp(-t * 40.0));
    }
  }
  return samples;
}

TEST(GridKickPhase, EarlyKicksPullTheGridBackAndWrapTheFirstDownbeat) {
  // Kicks 17 ms before each grid beat; the first downbeat at 10 ms goes
  // negative and wraps by one bar.
  const double anchor_s = 0.51;
  const std::vector<float> samples = kicks_before_beats(anchor_s, 0.017);
  RegularGrid grid;
  grid.bpm = kBpm;
  grid.anchor_s = anchor_s;
  grid.first_downbeat_s = 0.01;
  const double shift_ms = refine_phase_to_kick(grid, samples, kRate);
  EXPECT_LT(shift_ms, -5.0);
  EXPECT_GT(shift_ms, -29.1);
  EXPECT_NEAR(grid.anchor_s, anchor_s + shift_ms / 1000.0, 1e-12);
  EXPECT_NEAR(grid.first_downbeat_s, 4 * kPeriodS + 0.01 + shift_ms / 1000.0, 1e-12);
  EXPECT_EQ(grid.bpm, kBpm);
}

// The same kicks under the line fitted through a wandering tempo (its halves
// a BPM apart) leave it where it is; halves that could not be fitted do not.
TEST(GridKickPhase, AWanderingTempoKeepsItsLine) {
  const double anchor_s = 0.51;
  const std::vector<float> samples = kicks_before_beats(anchor_s, 0.017);
  const struct {
    double drift;
    bool kept;
  } cases[] = {{1.0, true}, {0.5, true}, {0.4, false}, {std::nan(""), false}};
  for (const auto& c : cases) {
    RegularGrid grid;
    grid.bpm = kBpm;
    grid.anchor_s = anchor_s;
    grid.confidence.tempo_drift_bpm = c.drift;
    const double shift_ms = refine_phase_to_kick(grid, samples, kRate);
    if (c.kept) {
      EXPECT_EQ(shift_ms, 0.0) << c.drift;
      EXPECT_EQ(grid.anchor_s, anchor_s) << c.drift;
    } else {
      EXPECT_LT(shift_ms, -5.0) << c.drift;
    }
  }
}

}  // namespace
}  // namespace corvalane::grid
