// First run on a fresh data folder: when the learning crate is built, what it
// holds, what the state file says and what goes to the standard error stream.
#include "onboarding/first_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "beat_analysis/analysis_cache.hpp"
#include "onboarding/seed_analysis.hpp"
#include "onboarding_fixture.hpp"

namespace corvalane::onboarding::testing {
namespace {

constexpr char kWarmUp[] = "Corvalane - Warm Up.mp3";
constexpr char kNightShift[] = "Corvalane - Night Shift.mp3";

OrderedJson two_tracks() {
  return {{"crate", "Learn"}, {"tracks", {track(kWarmUp, 122, "A minor"), track(kNightShift, 124, "D minor")}}};
}

std::string order_text(const std::vector<std::string>& names) {
  if (names.empty()) return "[]";
  std::string text = "[";
  for (const std::string& name : names) text += std::string(text.size() > 1 ? "," : "") + "\n  \"" + name + "\"";
  return text + "\n]";
}

using Strings = std::vector<std::string>;

// A folder's entries, sorted.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<Json> cached(const Scene& scene, const fs::path& track) {
  auto location = beat_analysis::cache_location(scene.app, track);
  if (!location) return std::nullopt;
  return beat_analysis::probe_cache(*location, beat_analysis::analysis_version());
}

struct FirstRunCase {
  const char* name;
  std::function<void(Scene&)> arrange;
  std::optional<std::string> state;  // the state file afterwards
  std::string errors;                // the whole standard error stream
  std::function<void(const Scene&)> check;
};

TEST(FirstRun, BuildsTheLearningCrateOnlyOnAFreshDataFolderWithoutUserCrates) {
  const std::string pending_learn = state_text("pending", "Learn");
  const std::string pending_without = state_text("pending", std::nullopt);
  const std::string failed = "[onboarding] Learn crate failed: ";
  const auto learn_crate_holds = [](Strings tracks) {
    return [tracks = std::move(tracks)](const Scene& scene) {
      EXPECT_EQ(read_file(scene.root / "Learn" / ".corvalane-order.json"), order_text(tracks));
      for (const std::string& name : tracks) {
        EXPECT_EQ(read_file(scene.root / "Learn" / name), "audio of " + name);
      }
    };
  };
  const auto no_learn_crate = [](const Scene& scene) { EXPECT_FALSE(fs::exists(scene.root / "Learn")); };

  const std::vector<FirstRunCase> cases = {
      {"an empty state file, with an empty library",
       [](Scene& scene) {
         scene.ship(two_tracks(), {kWarmUp, kNightShift});
         write_file(scene.state_file(), "");
       },
       "", "", [](const Scene& scene) { EXPECT_EQ(entries(scene.root), Strings{}); }},
      {"a state file that is no JSON",
       [](Scene& scene) {
         scene.ship(two_tracks(), {kWarmUp, kNightShift});
         write_file(scene.state_file(), "{ torn");
       },
       "{ torn", "", [](const Scene& scene) { EXPECT_EQ(entries(scene.root), Strings{}); }},
      {"a state file that says done",
       [](Scene& scene) {
         scene.ship(two_tracks(), {kWarmUp, kNightShift});
         write_file(scene.state_file(), state_text("done", "Learn"));
       },
       state_text("done", "Learn"), "", [](const Scene& scene) { EXPECT_EQ(entries(scene.root), Strings{}); }},
      {"hidden folders, Online Cache, Live Crate and a regular file are no user crates",
       [](Scene& scene) {
         scene.ship(two_tracks(), {kWarmUp, kNightShift});
         write_file(scene.learn / "CREDITS.txt", "made by the build");
         for (const char* folder : {".git", "Online Cache", "Live Crate"}) fs::create_directories(scene.root / folder);
         write_file(scene.root / "notes.txt", "not a crate");
       },
       pending_learn, "",
       [&](const Scene& scene) {
         learn_crate_holds(Strings{kWarmUp, kNightShift})(scene);
         EXPECT_EQ(read_file(scene.root / "Learn" / "CREDITS.txt"), "made by the build");
         EXPECT_EQ(entries(scene.root / "Live Crate"), Strings{});
       }},
      {"a user crate",
       [](Scene& scene) {
         scene.ship(two_tracks(), {kWarmUp, kNightShift});
         fs::create_directories(scene.root / "House");
       },
       state_text("skipped", std::nullopt), "",
       [](const Scene& scene) { EXPECT_EQ(entries(scene.root), Strings{"House"}); }},
      {"a bundle without a crate",
       [](Scene& scene) {
         scene.ship({{"tracks", {track(kWarmUp, 122, "A minor")}}}, {kWarmUp});
       },
       pending_learn, "", learn_crate_holds(Strings{kWarmUp})},
      {"a bundle whose crate is a number",
       [](Scene& scene) {
         scene.ship({{"crate", 7}, {"tracks", {track(kWarmUp, 122, "A minor")}}}, {kWarmUp});
       },
       pending_learn, "", learn_crate_holds(Strings{kWarmUp})},
      {"a bundle that names its crate",
       [](Scene& scene) {
         scene.ship({{"crate", " First Steps "}, {"tracks", OrderedJson::array()}});
       },
       state_text("pending", "First Steps"), "",
       [](const Scene& scene) { EXPECT_EQ(read_file(scene.root / "First Steps" / ".corvalane-order.json"), "[]"); }},
      {"an empty track list",
       [](Scene& scene) {
         scene.ship({{"tracks", OrderedJson::array()}});
       },
       pending_learn, "", learn_crate_holds(Strings{})},
      {"a track in array form",
       [](Scene& scene) {
         scene.ship({{"tracks", {{kWarmUp, 122, "A minor"}, {kNightShift, 124.0, "D minor", analysis(124)}}}},
                    {kWarmUp, kNightShift});
       },
       pending_learn, "", learn_crate_holds(Strings{kWarmUp, kNightShift})},
      {"a track without its tempo",
       [](Scene& scene) {
         scene.ship({{"tracks", {{{"file", kWarmUp}, {"key", "A minor"}}}}}, {kWarmUp});
       },
       pending_without, failed + "learn.json is not a learning bundle: track 1: \"bpm\" must be a number\n",
       no_learn_crate},
      {"no learn.json", [](Scene&) {}, pending_without, failed + "No such file or directory (os error 2)\n",
       no_learn_crate},
      {"a file named ../x.mp3",
       [](Scene& scene) {
         scene.ship({{"tracks", {track(kWarmUp, 122, "A minor"), track("../x.mp3", 124, "D minor")}}}, {kWarmUp});
       },
       pending_without, failed + "Invalid crate or track name\n", no_learn_crate},
      {"a missing learning file", [](Scene& scene) { scene.ship(two_tracks(), {kWarmUp}); }, pending_without,
       failed + "Couldn't add Corvalane - Night Shift.mp3: No such file or directory (os error 2)\n", no_learn_crate},
      {"a track listed twice is never copied over itself",
       [](Scene& scene) {
         scene.ship({{"tracks", {track(kWarmUp, 122, "A minor"), track(kWarmUp, 122, "A minor")}}}, {kWarmUp});
       },
       pending_without, failed + "Couldn't add Corvalane - Warm Up.mp3: File exists (os error 17)\n", no_learn_crate},
      {"a bundle crate Live Crate that holds the user's file, and a missing track",
       [](Scene& scene) {
         scene.ship({{"crate", "Live Crate"}, {"tracks", {track(kWarmUp, 122, "A minor")}}});
         write_file(scene.root / "Live Crate" / "set.mp3", "the user's recording");
       },
       pending_without, failed + "File exists (os error 17)\n",
       [](const Scene& scene) {
         EXPECT_EQ(entries(scene.root), Strings{"Live Crate"});
         EXPECT_EQ(entries(scene.root / "Live Crate"), Strings{"set.mp3"});
         EXPECT_EQ(read_file(scene.root / "Live Crate" / "set.mp3"), "the user's recording");
       }},
      {"a regular file where the crate would go",
       [](Scene& scene) {
         scene.ship(two_tracks(), {kWarmUp, kNightShift});
         write_file(scene.root / "Learn", "a note");
       },
       pending_without, failed + "File exists (os error 17)\n",
       [](const Scene& scene) { EXPECT_EQ(read_file(scene.root / "Learn"), "a note"); }},
      {"an analysis of another version",
       [](Scene& scene) {
         scene.ship(
             {{"tracks", {track(kWarmUp, 122, "A minor", analysis(122, "meter-line-small@000000000000/grid-v1"))}}},
             {kWarmUp});
       },
       pending_learn, "",
       [](const Scene& scene) {
         EXPECT_EQ(read_file(scene.root / "Learn" / kWarmUp), std::string("audio of ") + kWarmUp);
         EXPECT_FALSE(cached(scene, scene.root / "Learn" / kWarmUp));
         EXPECT_FALSE(fs::exists(scene.data / "analysis-cache"));
       }},
      {"an analysis of the current version",
       [](Scene& scene) {
         scene.ship({{"tracks", {track(kWarmUp, 122, "A minor", analysis(122)), track(kNightShift, 124, "D minor")}}},
                    {kWarmUp, kNightShift});
       },
       pending_learn, "",
       [](const Scene& scene) {
         const auto hit = cached(scene, scene.root / "Learn" / kWarmUp);
         ASSERT_TRUE(hit);
         EXPECT_EQ(json_text(*hit), json_text(Json::parse(analysis(122).dump())));
         EXPECT_FALSE(cached(scene, scene.root / "Learn" / kNightShift));
         // Nothing but the one entry: no temporary left beside it.
         EXPECT_EQ(entries(scene.data / "analysis-cache" / "meter-line").size(), 1U);
       }},
  };

  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Scene scene;
    row.arrange(scene);
    ::testing::internal::CaptureStderr();
    first_run(scene.app);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.errors);
    EXPECT_EQ(scene.state(), row.state);
    row.check(scene);
  }
}

TEST(FirstRun, RunsOncePerDataFolder) {
  Scene scene;
  scene.ship(two_tracks(), {kWarmUp, kNightShift});
  first_run(scene.app);
  ASSERT_EQ(scene.state(), state_text("pending", "Learn"));
  // The user deletes the crate and finishes the guide: nothing comes back.
  fs::remove_all(scene.root / "Learn");
  write_file(scene.state_file(), state_text("done", "Learn"));
  first_run(scene.app);
  EXPECT_FALSE(fs::exists(scene.root / "Learn"));
  EXPECT_EQ(scene.state(), state_text("done", "Learn"));
}

TEST(FirstRun, AnUnwritableDataFolderIsReportedAndTheCrateStillBuilt) {
  Scene scene;
  scene.ship(two_tracks(), {kWarmUp, kNightShift});
  write_file(scene.data, "a file where the data folder should be");
  ::testing::internal::CaptureStderr();
  first_run(scene.app);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(errors.starts_with("[onboarding] couldn't save state: ")) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
  EXPECT_TRUE(fs::exists(scene.root / "Learn" / kWarmUp));
}

// A torn entry of an earlier run, hard-linked to another file: the seed
// replaces the entry by a rename and never writes through the link.
TEST(SeedCachedAnalysis, ReplacesTheEntryWholeNeverWritingIntoIt) {
  Scene scene;
  const fs::path copy = scene.root / "Learn" / kWarmUp;
  write_file(copy, "audio");
  const auto location = beat_analysis::cache_location(scene.app, copy);
  ASSERT_TRUE(location);
  write_file(scene.home.path() / "elsewhere.json", "{\"version\":");
  fs::create_directories(location->dir);
  fs::create_hard_link(scene.home.path() / "elsewhere.json", location->file);

  seed_cached_analysis(scene.app, copy, analysis(122));

  EXPECT_EQ(read_file(scene.home.path() / "elsewhere.json"), "{\"version\":");
  EXPECT_EQ(read_file(location->file), json_text(Json::parse(analysis(122).dump())));
  EXPECT_EQ(entries(location->dir).size(), 1U);
}

}  // namespace
}  // namespace corvalane::onboarding::testing
