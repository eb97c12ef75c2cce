// onboarding_state and set_onboarding_guide against the state file, and the
// two rows of the command table through the command-line tool.
#include <gtest/gtest.h>

#include "onboarding/onboarding_state.hpp"
#include "onboarding_fixture.hpp"
#include "support/process.hpp"

namespace corvalane::onboarding::testing {
namespace {

std::string view_text(const Scene& scene) {
  auto view = onboarding_state(scene.app);
  return view ? json_text(to_json(*view)) : "error: " + view.error();
}

constexpr char kSkippedView[] = R"({"guide":"skipped","learnCrate":null,"learnTracks":[]})";

TEST(OnboardingState, AnUnreadableStateReadsAsSkippedWithoutTracks) {
  const std::vector<std::pair<const char*, std::function<void(const Scene&)>>> unreadable = {
      {"no file", [](const Scene&) {}},
      {"not JSON", [](const Scene& scene) { write_file(scene.state_file(), "{\"guide\":"); }},
      {"text after the object",
       [](const Scene& scene) { write_file(scene.state_file(), state_text("pending", "Learn") + " x"); }},
      {"no guide", [](const Scene& scene) { write_file(scene.state_file(), R"({"learnCrate":"Learn"})"); }},
      {"a numeric learnCrate",
       [](const Scene& scene) { write_file(scene.state_file(), R"({"guide":"pending","learnCrate":3})"); }},
      {"a folder", [](const Scene& scene) { fs::create_directories(scene.state_file()); }},
  };
  for (const auto& [name, arrange] : unreadable) {
    SCOPED_TRACE(name);
    Scene scene;
    scene.ship({{"tracks", {track("a.mp3", 122, "A minor")}}});
    arrange(scene);
    EXPECT_EQ(view_text(scene), kSkippedView);
  }
}

TEST(OnboardingState, ListsTheLearningTracksOnlyWhileTheStateNamesACrate) {
  Scene scene;
  scene.ship({{"crate", "Elsewhere"},
              {"tracks", {track("a.mp3", 122, "A minor", analysis(122)), {"b.mp3", 124.5, "D minor"}}}});
  write_file(scene.state_file(), R"({"guide":"pending","learnCrate":"Learn","extra":1})");
  // Without the analysis; the bundle's crate name is not compared.
  EXPECT_EQ(view_text(scene), R"({"guide":"pending","learnCrate":"Learn","learnTracks":[)"
                              R"({"file":"a.mp3","bpm":122.0,"key":"A minor"},)"
                              R"({"file":"b.mp3","bpm":124.5,"key":"D minor"}]})");

  write_file(scene.state_file(), R"({"guide":"done"})");
  EXPECT_EQ(view_text(scene), R"({"guide":"done","learnCrate":null,"learnTracks":[]})");

  write_file(scene.state_file(), state_text("dismissed", "Learn"));
  scene.ship({{"tracks", "none"}});
  EXPECT_EQ(view_text(scene), R"({"guide":"dismissed","learnCrate":"Learn","learnTracks":[]})");
}

TEST(SetOnboardingGuide, MovesTheGuideAndKeepsTheLearningCrate) {
  Scene scene;
  write_file(scene.state_file(), state_text("pending", "Learn"));
  for (const char* guide : {"done", "pending", "dismissed"}) {
    ASSERT_TRUE(set_onboarding_guide(scene.app, guide));
    EXPECT_EQ(scene.state(), state_text(guide, "Learn"));
  }
  for (const char* refused : {"skipped", "", "Done", "pending "}) {
    auto status = set_onboarding_guide(scene.app, refused);
    ASSERT_FALSE(status) << refused;
    EXPECT_EQ(status.error(), "Unknown guide state");
    EXPECT_EQ(scene.state(), state_text("dismissed", "Learn"));
  }
  write_file(scene.state_file(), "torn");
  ASSERT_TRUE(set_onboarding_guide(scene.app, "pending"));
  EXPECT_EQ(scene.state(), state_text("pending", std::nullopt));
}

TEST(SetOnboardingGuide, AnUnwritableDataFolderGivesTheSystemsMessage) {
  Scene scene;
  write_file(scene.data, "a file where the data folder should be");
  auto status = set_onboarding_guide(scene.app, "done");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().ends_with(")")) << status.error();  // "… (os error N)"
}

// Through the registry: the rows read "guide" and answer as the page expects,
// and the build's own learning folder lists its two tracks.
TEST(OnboardingCommands, AnswerThroughTheCommandTable) {
  corvalane::testing::TempHome home;
  const auto run = [&home](const std::string& name, const std::string& arguments) {
    return corvalane::testing::run_process({CORVALANE_CMD_PATH, name, arguments}, home.path().string());
  };
  EXPECT_EQ(run("onboarding_state", "{}").out, std::string(kSkippedView) + "\n");
  const auto refused = run("set_onboarding_guide", R"({"guide":"skipped"})");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "Unknown guide state\n");
  EXPECT_EQ(run("set_onboarding_guide", "{}").status, 1);

  const fs::path state = home.path() / ".local/share/audio.corvalane.desktop/onboarding.json";
  write_file(state, state_text("pending", "Learn"));
  EXPECT_EQ(run("set_onboarding_guide", R"({"guide":"done"})").out, "null\n");
  EXPECT_EQ(read_file(state), state_text("done", "Learn"));
  EXPECT_EQ(run("onboarding_state", "{}").out, R"({"guide":"done","learnCrate":"Learn","learnTracks":[)"
                                               R"({"file":"Corvalane - Warm Up.mp3","bpm":122.0,"key":"A minor"},)"
                                               R"({"file":"Corvalane - Night Shift.mp3","bpm":124.0,"key":"D minor"}]})"
                                               "\n");
}

}  // namespace
}  // namespace corvalane::onboarding::testing
