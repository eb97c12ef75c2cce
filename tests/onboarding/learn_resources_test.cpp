// The learning folder the build lays out beside the executable.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "beat_analysis/analysis_version.hpp"
#include "common/atomic_file.hpp"
#include "onboarding/learn_bundle.hpp"

namespace corvalane::onboarding {
namespace {

TEST(LearnResources, HoldBothTracksWithAnalysesOfTheCurrentVersion) {
  const std::filesystem::path folder = CORVALANE_LEARN_DIR;
  auto text = read_regular_file(folder / "learn.json");
  ASSERT_TRUE(text) << text.error();
  auto learn = parse_bundle(*text);
  ASSERT_TRUE(learn) << learn.error();
  EXPECT_EQ(learn->crate, "Learn");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "CREDITS.txt"));

  const std::vector<std::pair<std::string, double>> expected = {{"Corvalane - Warm Up.mp3", 122.0},
                                                                {"Corvalane - Night Shift.mp3", 124.0}};
  ASSERT_EQ(learn->tracks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const LearnTrack& track = learn->tracks[i];
    SCOPED_TRACE(track.file);
    EXPECT_EQ(track.file, expected[i].first);
    EXPECT_EQ(track.bpm, expected[i].second);
    EXPECT_GT(std::filesystem::file_size(folder / track.file), 1000000U);
    ASSERT_TRUE(track.analysis.is_object());
    EXPECT_EQ(track.analysis.value("version", ""), beat_analysis::analysis_version());
    EXPECT_NEAR(track.analysis.value("bpm", 0.0), expected[i].second, 0.1);
  }
}

}  // namespace
}  // namespace corvalane::onboarding
