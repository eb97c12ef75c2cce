/*
 * Runs preview_import against the fake downloader, which comes first on PATH and takes its answers
 * from a previews.json written by the fixture. The tests check the preview's items and totals, the
 * arguments the downloader received and the text of each failure. Environment variables steer
 * which program is found, while settings_ bounds how long it may run and how much it may print.
 */
#include "online_import/preview.hpp"

#include <gtest/gtest.h>

#include "online_import/online_fixture.hpp"

namespace corvalane::online_import {
namespace {

namespace fs = std::filesystem;
using testing::FakeDownloader;
using testing::ScopedEnv;
using testing::TempHome;

constexpr char kSet[] = "https://soundcloud.com/crew/sets/night";
// Names both a video and a list, so one link can be previewed either way.
constexpr char kList[] = "https://www.youtube.com/watch?v=v1&list=PL1";

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.set_free_space(5'000'000'000);
    // Keyed by link, then by single or playlist. The first playlist includes an empty id, a
    // missing id, an address on another host, a missing title and an entry with only webpage_url.
    // The "bad" link prints broken JSON, and "slow" sleeps 20 s, well past the 3 s limit in
    // settings_.
    Json previews = {
        {kList,
         {{"single", {{"stdout", {{"id", "v1"}, {"title", "First"}, {"duration", 61.9}}}}},
          {"playlist",
           {{"stdout",
             {{"title", "The List"},
              {"entries",
               {{{"id", "v1"}, {"title", "First"}, {"url", "https://www.youtube.com/watch?v=v1"}, {"duration", 61.9}},
                {{"id", ""}, {"title", "No id"}},
                {{"title", "Missing id"}},
                {{"id", "v2"}, {"url", "https://evil.example/v2"}, {"duration", 2}},
                {{"id", "v3"}, {"title", ""}, {"webpage_url", "https://music.youtube.com/watch?v=v3"}}}}}}}}}},
        {kSet,
         {{"playlist",
           {{"stdout",
             {{"title", "Night"},
              {"entries", {{{"id", "s1"}, {"title", "One"}}, {{"id", "s2"}, {"title", "Two"}, {"url", 7}}}}}}}}}},
        {"https://soundcloud.com/crew/bad", {{"single", {{"stdout", "{\"id\": oops}"}}}}},
        {"https://soundcloud.com/crew/empty", {{"single", {{"stdout", {{"entries", Json::array()}}}}}}},
        {"https://soundcloud.com/crew/gone",
         {{"single", {{"stderr", "ERROR: [soundcloud] gone: HTTP Error 404: Not Found\n"}, {"exit", 1}}}}},
        {"https://soundcloud.com/crew/slow", {{"single", {{"stdout", "{}"}, {"sleep_ms", 20000}}}}},
    };
    testing::write_file(home_.path() / "fixtures" / "previews.json", previews.dump());
  }

  // Searches for the tool anew on each call, so an environment variable changed inside a test
  // takes effect.
  Result<ImportPreview> preview(const std::string& url, const std::string& crate = "House", bool playlist = false) {
    return preview_import(url, crate, playlist, app_, ToolSearch::from_environment(app_), settings_);
  }

  // Declaration order counts: later members use home_.path(), and on destruction the environment
  // is restored before home_ goes.
  TempHome home_;
  testing::ImportRecordingApp app_{home_.path() / "app"};
  FakeDownloader fake_{home_.path()};
  ScopedEnv fixtures_{"FAKE_YTDLP_FIXTURES", (home_.path() / "fixtures").string()};
  PreviewSettings settings_{std::chrono::milliseconds(3000)};
};

TEST_F(Preview, ListsOneTrackOrThePlaylist) {
  auto single = preview(kList);
  ASSERT_TRUE(single.ok()) << single.error();
  // Compares the whole text, so key order is checked as well; 61.9 s counts as 61, giving 61 *
  // 24,000 = 1,464,000 bytes.
  EXPECT_EQ(
      json_text(to_json(*single)),
      R"({"source_url":"https://www.youtube.com/watch?v=v1&list=PL1","title":"First","item_count":1,)"
      R"("estimated_bytes":1464000,"available_bytes":5000000000,"already_imported":0,"items":[{"id":"v1",)"
      R"("title":"First","url":"https://www.youtube.com/watch?v=v1","duration":61.9,"already_imported":false}]})");

  // Archive lines with trailing blanks still give their ids; a blank line none.
  testing::write_file(home_.library() / "House" / ".corvalane-download-archive",
                      "youtube v3  \r\n\n   \nyoutube\tv2\t\nsoundcloud x9\n");
  // The spaces around the crate name must be trimmed for the archive in the House folder to be
  // found.
  auto listed = preview(kList, " House ", true);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->title, "The List");
  EXPECT_EQ(listed->item_count, 3u);  // entries without an id are left out
  EXPECT_EQ(listed->already_imported, 2u);
  EXPECT_EQ(listed->estimated_bytes, 63u * 24'000);  // 61.9 + 2 seconds, the fraction dropped
  // In v2 the missing title gets a placeholder, and the address on another host is replaced by a
  // watch link built from the id. The empty title of v3 is kept, and its webpage_url serves as the
  // address.
  const std::vector<PreviewItem> items{
      {"v1", "First", "https://www.youtube.com/watch?v=v1", 61.9, false},
      {"v2", "Untitled track", "https://www.youtube.com/watch?v=v2", 2, true},
      {"v3", "", "https://music.youtube.com/watch?v=v3", std::nullopt, true},
  };
  EXPECT_EQ(listed->items, items);

  const auto runs = fake_.runs();
  ASSERT_EQ(runs.size(), 2u);
  // The "--" ends the options, so the link after it cannot be read as one.
  EXPECT_EQ(runs[1],
            (std::vector<std::string>{"--extractor-args", "youtube:player_client=web_embedded", "--dump-single-json",
                                      "--flat-playlist", "--no-warnings", "--yes-playlist", "--", kList}));
}

TEST_F(Preview, ASetWithoutAddressesPointsAtTheSetAndNeedsOneSecond) {
  auto set = preview(kSet, "House", true);
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_EQ(set->estimated_bytes, 24'000u);
  ASSERT_EQ(set->items.size(), 2u);
  // The first entry has no url and the second has a number; both fall back to the set's own link.
  EXPECT_EQ(set->items[0].url, kSet);
  EXPECT_EQ(set->items[1].url, kSet);
  EXPECT_EQ(fake_.runs()[0], (std::vector<std::string>{"--dump-single-json", "--flat-playlist", "--no-warnings",
                                                       "--yes-playlist", "--", kSet}));
}

TEST_F(Preview, EachFailureInItsOrder) {
  // Link and crate are both bad; the link is reported, so it is checked first.
  EXPECT_EQ(preview("http://soundcloud.com/crew/gone", "..").error(), "Use a YouTube or SoundCloud URL");
  EXPECT_EQ(preview(" https://soundcloud.com/crew/gone").error(), "Use a YouTube or SoundCloud URL");
  {
    const ScopedEnv missing("CORVALANE_YTDLP", (home_.path() / "missing").string());
    // The crate is refused before the missing program is started.
    EXPECT_EQ(preview("https://soundcloud.com/crew/gone", "a/b").error(), "Invalid crate or track name");
    EXPECT_EQ(preview("https://soundcloud.com/crew/gone").error(),
              "Could not start yt-dlp: No such file or directory (os error 2)");
  }
  {
    const ScopedEnv no_path("PATH", (home_.path() / "empty").string());
    ToolSearch tools = ToolSearch::from_environment(app_);
    // Without this, a yt-dlp installed on the machine could still be found outside PATH.
    tools.system_folders = {};
    EXPECT_EQ(preview_import(kSet, "House", true, app_, tools).error(), "yt-dlp is not bundled or installed");
  }
  EXPECT_EQ(preview("https://soundcloud.com/crew/gone").error(), "[soundcloud] gone: HTTP Error 404: Not Found");
  EXPECT_TRUE(preview("https://soundcloud.com/crew/bad").error().starts_with("Invalid metadata response: "));
  EXPECT_EQ(preview("https://soundcloud.com/crew/empty").error(), "No downloadable tracks were found");
  EXPECT_EQ(preview("https://soundcloud.com/crew/slow").error(), "Preview timed out");
  // The fake would sleep 20 s, so being gone within 2 s of the timeout shows it was stopped rather
  // than left to finish.
  EXPECT_TRUE(testing::wait_until([&] { return fake_.alive().empty(); }, std::chrono::seconds(2)));

  // The library root comes last: a file where the Music folder belongs.
  std::filesystem::remove_all(home_.path() / "Music");
  testing::write_file(home_.path() / "Music", "not a folder");
  // The downloader has a good answer for kSet, so only the library step can fail here.
  EXPECT_EQ(preview(kSet, "House", true).error(), "Not a directory (os error 20)");
}

TEST_F(Preview, AnEndlessAnswerIsCutAtItsLimit) {
  // A downloader that never stops printing: memory stays bounded and the user is told.
  testing::write_file(home_.path() / "endless", "#!/bin/sh\nexec /usr/bin/yes '{\"entries\": [{\"id\": \"x\"},'\n");
  fs::permissions(home_.path() / "endless", fs::perms::owner_all);
  const ScopedEnv endless("CORVALANE_YTDLP", (home_.path() / "endless").string());
  // A long time limit lets the size cap, 1,048,576 bytes, end the run instead of the clock.
  settings_ = {std::chrono::milliseconds(60000), std::size_t{1} << 20};
  auto answer = preview(kSet);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "The link's track list is too large to preview (over 64 MB)");
}

}  // namespace
}  // namespace corvalane::online_import
