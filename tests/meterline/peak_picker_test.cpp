/*
 * Checks how logits become beat times: find_peaks picks frame positions, and PeakPicker::decode
 * turns them into seconds and moves downbeats onto beats. The inputs are mostly flat arrays with a
 * few raised frames, so each expected value can be worked out by hand. Results are compared
 * exactly, without a tolerance.
 */
#include "meterline/peak_picker.hpp"

#include <gtest/gtest.h>

namespace corvalane::meterline {
namespace {

constexpr float kFps = 50.0F;  // the tracker's logit frames per second

// The fill of -1000 lies far below every floor used here, so only the listed frames can become
// peaks. Frames are not range-checked and must be less than the length.
std::vector<float> logits_with(std::size_t frames, std::vector<std::pair<std::size_t, float>> values) {
  std::vector<float> logits(frames, -1000.0F);
  for (auto [frame, value] : values) logits[frame] = value;
  return logits;
}

TEST(FindPeaks, Cases) {
  struct Case {
    const char* name;
    std::vector<float> logits;
    std::vector<double> peaks;
  };
  // Peaks at most one frame from the running mean of their group merge into that mean. Frames 10,
  // 11 and 12 give 10.5 and 12: the first two average 10.5, and 12 is 1.5 away from that, though
  // only one from frame 11.
  const Case cases[] = {
      {"nothing above zero", std::vector<float>(100, -1000.0F), {}},
      {"zero is not above zero", std::vector<float>(10, 0.0F), {}},
      {"equal maxima merge", logits_with(20, {{0, 0.5F}, {1, 0.7F}, {2, 0.7F}, {3, 0.2F}}), {1.5}},
      {"two frames apart stay apart", logits_with(200, {{100, 1.0F}, {102, 1.0F}}), {100.0, 102.0}},
      {"running mean decides", logits_with(20, {{10, 1.0F}, {11, 1.0F}, {12, 1.0F}}), {10.5, 12.0}},
      {"a larger neighbour within three frames wins", logits_with(20, {{5, 1.0F}, {8, 2.0F}}), {8.0}},
      {"four frames apart both count", logits_with(20, {{5, 1.0F}, {9, 2.0F}}), {5.0, 9.0}},
      {"first and last frame", logits_with(10, {{0, 1.0F}, {9, 1.0F}}), {0.0, 9.0}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_peaks(c.logits), c.peaks) << c.name;
}

TEST(FindPeaks, AFloorUnderZeroAdmitsUnsurePeaks) {
  const std::vector<float> logits = logits_with(40, {{5, -0.5F}, {15, -1.5F}, {25, 0.5F}});
  EXPECT_EQ(find_peaks(logits), (std::vector<double>{25.0}));
  // With the floor at -1, the peak of -0.5 gets in and the one of -1.5 stays out.
  EXPECT_EQ(find_peaks(logits, -1.0F), (std::vector<double>{5.0, 25.0}));
}

TEST(PeakPicker, ConvertsFramesToSeconds) {
  auto result = PeakPicker(kFps).decode(logits_with(200, {{1, 0.7F}, {2, 0.7F}, {100, 1.0F}, {102, 1.0F}}),
                                        std::vector<float>(200, -1000.0F));
  ASSERT_TRUE(result.ok());
  // Frames 1 and 2 merge to 1.5, and 1.5 / 50 is 0.03 s, so the half frame survives the
  // conversion.
  EXPECT_EQ(result->beats, (std::vector<float>{0.03F, 2.0F, 2.04F}));
  EXPECT_TRUE(result->downbeats.empty());
}

TEST(PeakPicker, SnapsDownbeatsToTheNearestBeat) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, float>> beats;
    std::vector<std::pair<std::size_t, float>> downbeats;
    std::vector<float> expected;
  };
  // Frame 55 is five frames from both 50 and 60 and goes to 50, which is 1.0 s. Distance sets no
  // limit in these rows: the downbeat at 180 moves 80 frames back to the beat at 100.
  const Case cases[] = {
      {"a tie goes to the earlier beat", {{50, 1.0F}, {60, 1.0F}}, {{55, 1.0F}}, {1.0F}},
      {"nearer beat", {{50, 1.0F}, {60, 1.0F}}, {{58, 1.0F}}, {1.2F}},
      {"two downbeats on one beat count once", {{50, 1.0F}, {100, 1.0F}}, {{45, 1.0F}, {55, 1.0F}}, {1.0F}},
      {"before the first beat", {{50, 1.0F}, {100, 1.0F}}, {{10, 1.0F}}, {1.0F}},
      {"after the last beat", {{50, 1.0F}, {100, 1.0F}}, {{180, 1.0F}}, {2.0F}},
      {"no beats: downbeats stay as found", {}, {{30, 1.0F}, {80, 1.0F}}, {0.6F, 1.6F}},
  };
  for (const Case& c : cases) {
    auto result = PeakPicker(kFps).decode(logits_with(200, c.beats), logits_with(200, c.downbeats));
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(result->downbeats, c.expected) << c.name;
  }
}

TEST(PeakPicker, RefusesLogitsOfDifferentLengths) {
  // A difference of a single frame is enough for a refusal, and the message gives both lengths.
  auto result = PeakPicker(kFps).decode(std::vector<float>(1000, 0.0F), std::vector<float>(999, 0.0F));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "beat_logits length (1000) != downbeat_logits length (999)");
}

}  // namespace
}  // namespace corvalane::meterline
