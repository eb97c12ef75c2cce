#include "beat_analysis/grid/robust_fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "beat_analysis/grid/turn_phasor.hpp"

namespace corvalane::grid {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<double> steady(double bpm, double start_s, int count) {
  std::vector<double> t;
  for (int i = 0; i < count; ++i) t.push_back(start_s + i * 60.0 / bpm);
  return t;
}

TEST(GridRobustFit, DegenerateOrShortInputGivesNoGrid) {
  struct Case {
    const char* name;
    std::vector<double> times;
  };
  std::vector<double> with_nan = steady(120, 0.0, 16);
  with_nan[7] = kNan;
  std::vector<double> with_inf = steady(120, 0.0, 16);
  with_inf.back() = kInf;
  const Case cases[] = {
      {"seven beats", steady(120, 0.25, 7)},
      {"all at one time (zero median interval, zero step)", std::vector<double>(20, 3.0)},
      {"not a number inside", with_nan},
      {"infinite last time", with_inf},
      {"empty", {}},
  };
  for (const Case& c : cases) EXPECT_FALSE(robust_fit(c.times).has_value()) << c.name;
}

TEST(GridRobustFit, SteadyBeatsWithJitterMissingAndExtraBeats) {
  const double period = 60.0 / 128.0;
  std::vector<double> times;
  for (int i = 0; i < 64; ++i) {
    if (i % 13 == 5) continue;                                      // missed beat
    times.push_back(0.3 + i * period + 0.006 * std::sin(i * 1.7));  // jitter up to 6 ms
    if (i % 17 == 3) times.push_back(0.3 + (i + 0.5) * period);     // off-beat extra
  }
  const auto fit = robust_fit(times);
  ASSERT_TRUE(fit.has_value());
  EXPECT_NEAR(fit->period, period, 1e-4);
  const std::size_t extras = 4;  // i = 3, 20, 37, 54
  EXPECT_EQ(fit->inliers.size(), times.size() - extras);
  for (const GridPoint& p : fit->inliers) EXPECT_LE(std::abs(p.t - (fit->offset + p.k * fit->period)), 0.04);
}

TEST(GridRobustFit, KeepsFirstPassWhenSecondPassKeepsTooFew) {
  // Beats ±80 ms off a 0.5 s grid in pairs: they pass the 100 ms tolerance, but
  // no least-squares line keeps eight of them within 60 ms, so the fit stops
  // after its first pass instead of failing.
  const double deviation[] = {0.08, 0.08, -0.08, -0.08};
  std::vector<double> times;
  for (int k = 0; k < 12; ++k) times.push_back(1.0 + k * 0.5 + deviation[k % 4]);
  const auto fit = robust_fit(times);
  ASSERT_TRUE(fit.has_value());
  EXPECT_GE(fit->inliers.size(), kMinFitBeats);
  EXPECT_NEAR(fit->period, 0.5, 0.03 * 0.5);
  const auto far = std::count_if(fit->inliers.begin(), fit->inliers.end(), [&](const GridPoint& p) {
    return std::abs(p.t - (fit->offset + p.k * fit->period)) > 0.06;
  });
  EXPECT_GT(far, 0) << "a later pass would have kept only beats within 60 ms";
}

// The period search's phasors against the library's sine and cosine: the
// quarter-turn boundaries (where the reduction changes quadrant), halves, and
// the large turn counts of a long track.
TEST(TurnPhasor, MatchesTheLibraryOnEveryQuadrant) {
  std::vector<double> turns;
  for (int eighth = -16; eighth <= 16; ++eighth) {
    for (double nudge : {-1e-9, 0.0, 1e-9}) turns.push_back(eighth / 8.0 + nudge);
  }
  for (double t = 0.0; t < 4000.0; t += 0.7391) turns.push_back(t);
  for (double t : turns) {
    const Phasor phasor = turn_phasor(t);
    const double angle = 2.0 * std::numbers::pi * (t - std::round(t));
    EXPECT_NEAR(phasor.c, std::cos(angle), 1e-14) << t;
    EXPECT_NEAR(phasor.s, std::sin(angle), 1e-14) << t;
  }
}

}  // namespace
}  // namespace corvalane::grid
