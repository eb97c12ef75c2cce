#include "online_import/downloader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "online_import/sites.hpp"
#include "support/temp_home.hpp"

namespace corvalane::online_import {
namespace {

namespace fs = std::filesystem;

TEST(SupportedUrl, AcceptsTheThreeSitesOverHttpsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://www.youtube.com/watch?v=abc", true},
      {"https://youtube.com", true},
      {"https://music.youtube.com/playlist?list=x", true},
      {"https://www.youtube.com:443/watch?v=abc", true},
      {"https://youtube.com?v=abc", true},  // a URL parser ends the host at "?"
      {"https://youtube.com#top", true},
      {"https://youtu.be/abc", true},
      {"https://soundcloud.com/artist/sets/one", true},
      {"https://m.soundcloud.com/artist/track", true},
      {"https://www.youtube.com.evil.example/watch", false},
      {"https://evil.youtu.be/abc", false},
      {"https://notyoutube.com/watch", false},
      {"https://WWW.YOUTUBE.COM/watch", false},
      {"http://soundcloud.com/artist", false},
      {"HTTPS://youtube.com/watch", false},
      {" https://youtube.com/watch", false},
      // User information is refused, and the host ends where a URL parser ends it.
      {"https://user@www.youtube.com:443/watch?v=abc", false},
      {"https://127.0.0.1:8443?@youtube.com/watch", false},
      {"https://127.0.0.1#@youtube.com/", false},
      {"https://127.0.0.1\\@youtube.com/", false},
      {"https://youtube.com\\@127.0.0.1/", false},
      {"https://you\ttube.com/", false},
      {"https://youtube.com:80x/", false},
      {"https://youtube.com%2e/", false},
      {"https://evil.example/@youtube.com", false},
      {"https://youtube.com@evil.example/", false},
      {"", false},
  };
  for (const auto& [url, accepted] : cases) EXPECT_EQ(supported_url(url), accepted) << url;
}

TEST(LastError, CondensesTheErrorStreamToOneLine) {
  // As Debian's downloader printed it for a missing file on Python's loopback http.server.
  const std::string long_404 =
      "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found (caused by <HTTPError 404: "
      "'File not found'>); please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the "
      "appropriate issue template. Confirm you are on the latest version using  yt-dlp -U";
  ASSERT_EQ(long_404.size(), 301u);
  const std::pair<std::string, std::string> cases[] = {
      {"", "Download failed"},
      {"\n  \n", "Download failed"},
      {"ERROR: ERROR: Video unavailable\n", "Video unavailable"},
      {"ERROR: [youtube] abc: Private video\nWARNING: retrying\n", "[youtube] abc: Private video"},
      {"first\r\nsecond line  \r\n\n", "second line"},
      {"a note ERROR: inside\nlast\n", "a note ERROR: inside"},
      {"Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: no such option: --js-runtimes\n",
       "yt-dlp: error: no such option: --js-runtimes"},
      {std::string("ERROR: caf\xff\n"), "caf\xEF\xBF\xBD"},
      {long_404 + "\n", long_404.substr(7, 240)},
      {"ERROR: " + std::string(300, 'x'), std::string(240, 'x')},
  };
  for (const auto& [stream, line] : cases) EXPECT_EQ(last_error(stream), line) << stream;
  // Characters, not bytes: 300 "é" keep 240 of them.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(last_error("ERROR: " + accents), accents.substr(0, 480));
}

class ToolDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"bin", "path-a", "path-b", "usr-local", "usr"}) fs::create_directories(at(folder));
    search.bin = at("bin");
    search.system_folders = {at("usr-local"), at("usr")};
  }
  fs::path at(const std::string& name) const { return home.path() / name; }
  static void tool(const fs::path& path) { testing::write_file(path, "#!/bin/sh\n"); }

  testing::TempHome home;
  ToolSearch search;
};

TEST_F(ToolDiscovery, FindsTheDownloaderInItsOrder) {
  EXPECT_EQ(downloader(search).error(), "yt-dlp is not bundled or installed");

  tool(at("usr") / "yt-dlp");
  EXPECT_EQ(*downloader(search), at("usr") / "yt-dlp");
  tool(at("usr-local") / "yt-dlp");
  EXPECT_EQ(*downloader(search), at("usr-local") / "yt-dlp");

  // PATH in its order; an empty or relative entry never names the current folder.
  fs::create_directories(at("path-a") / "yt-dlp");  // a folder is no tool
  tool(at("path-b") / "yt-dlp");
  ASSERT_EQ(::chdir(home.path().c_str()), 0);
  tool(home.path() / "yt-dlp");
  search.path = ":path-b:" + at("path-a").string() + "::" + at("path-b").string();
  EXPECT_EQ(*downloader(search), at("path-b") / "yt-dlp");
  search.path = "::.:path-a";
  EXPECT_EQ(*downloader(search), at("usr-local") / "yt-dlp");

  // A link counts when it leads to a regular file.
  fs::create_symlink(at("usr") / "yt-dlp", at("path-a") / "linked");
  fs::create_symlink(at("nowhere"), at("path-a") / "dangling");
  search.path = at("path-a").string();
  EXPECT_EQ(installed_tool("linked", search), at("path-a") / "linked");
  EXPECT_EQ(installed_tool("dangling", search), std::nullopt);

  // A shipped entry counts whatever it is; CORVALANE_YTDLP wins unchecked.
  fs::create_directories(at("bin") / "yt-dlp");
  EXPECT_EQ(*downloader(search), at("bin") / "yt-dlp");
  search.downloader_override = "";
  EXPECT_EQ(*downloader(search), fs::path(""));
  search.downloader_override = "/nowhere/yt-dlp";
  EXPECT_EQ(*downloader(search), fs::path("/nowhere/yt-dlp"));
}

TEST_F(ToolDiscovery, ATrackRunsExactCommandLine) {
  const std::vector<std::string> tail{"--no-playlist",
                                      "--continue",
                                      "--newline",
                                      "--retries",
                                      "3",
                                      "--fragment-retries",
                                      "3",
                                      "--retry-sleep",
                                      "exp=1:10",
                                      "--progress-template",
                                      "download:CVPROGRESS:%(progress._percent_str)s|%(progress.eta)s",
                                      "--print",
                                      "after_move:CVFILE:%(filepath)s",
                                      "--progress",
                                      "--download-archive",
                                      ".corvalane-download-archive",
                                      "-P",
                                      "temp:" + partial_folder("item-1").string(),
                                      "-o",
                                      "%(title)s [%(id)s].%(ext)s",
                                      "--"};
  const auto expect = [&](const std::string& url, std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    head.push_back(url);
    EXPECT_EQ(track_command("/dl/yt-dlp", url, "item-1", search), head) << url;
  };
  const std::string video = "https://www.youtube.com/watch?v=-o";
  const std::string audio = "https://soundcloud.com/a/--exec";

  // No converter: the best stream as it stands.
  expect(audio, {"/dl/yt-dlp", "-f", "bestaudio[ext=m4a]/bestaudio[ext=mp3]"});
  expect(video, {"/dl/yt-dlp", "--extractor-args", "youtube:player_client=web_embedded", "-f",
                 "bestaudio[ext=m4a]/bestaudio[ext=mp3]"});

  // An installed converter, then the shipped one, and a shipped script runtime.
  tool(at("usr") / "ffmpeg");
  const std::vector<std::string> to_mp3{"-f",
                                        "bestaudio",
                                        "-x",
                                        "--audio-format",
                                        "mp3",
                                        "--audio-quality",
                                        "0",
                                        "--embed-metadata",
                                        "--ffmpeg-location"};
  auto with = [&](std::vector<std::string> head, const fs::path& ffmpeg) {
    head.insert(head.end(), to_mp3.begin(), to_mp3.end());
    head.push_back(ffmpeg.string());
    return head;
  };
  expect(audio, with({"/dl/yt-dlp"}, at("usr") / "ffmpeg"));
  tool(at("bin") / "ffmpeg");
  tool(at("bin") / "deno");
  expect(video, with({"/dl/yt-dlp", "--extractor-args", "youtube:player_client=web_embedded", "--js-runtimes",
                      "deno:" + (at("bin") / "deno").string()},
                     at("bin") / "ffmpeg"));
  // The runtime's options follow the video site's name in the text, not the host.
  expect("https://soundcloud.com/a/youtube.com/x",
         with({"/dl/yt-dlp", "--extractor-args", "youtube:player_client=web_embedded", "--js-runtimes",
               "deno:" + (at("bin") / "deno").string()},
              at("bin") / "ffmpeg"));
  expect("https://www.youtube.com:443/watch?v=a", with({"/dl/yt-dlp"}, at("bin") / "ffmpeg"));
  for (const auto& arg : track_command("/dl/yt-dlp", video, "item-1", search)) EXPECT_NE(arg, "--remote-components");
  // The working folder of an item is named by a digest: the site's id never becomes a path.
  EXPECT_EQ(partial_folder("../../x").parent_path(), ".corvalane-partial");
  EXPECT_EQ(partial_folder("../../x").filename().string().size(), 16u);
}

}  // namespace
}  // namespace corvalane::online_import
