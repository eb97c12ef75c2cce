#include "online_import/search.hpp"

#include <gtest/gtest.h>

#include "online_import/online_fixture.hpp"
#include "support/tls_test_server.hpp"

namespace corvalane::online_import {
namespace {

using testing::FakeDownloader;
using testing::ScopedEnv;
using testing::TempHome;
using testing::TestCa;
using testing::TlsTestServer;

TEST(ParseClockDuration, FoldsClockTextsToSeconds) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"3:45", 225}, {"1:02:03", 3723}, {"42", 42},     {"0:07.5", 7.5}, {"1:1:1:1", 219661},
      {"LIVE", {}},  {"", {}},          {"3:", {}},     {":45", {}},     {"3 :45", {}},
      {"3:4x", {}},  {"+3:+45", 225},   {"-1:30", -30}, {"1e1:00", 600}, {"١:٢٣", {}},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(parse_clock_duration(text), seconds) << text;
}

TEST(EncodeQuery, PassesUnreservedBytesAndEncodesTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"kick", "kick"},           {"deep house", "deep%20house"},
      {"a-b.c_d~e", "a-b.c_d~e"}, {"r&b+soul/2024?", "r%26b%2Bsoul%2F2024%3F"},
      {"café", "caf%C3%A9"},      {"\"--exec\"", "%22--exec%22"},
  };
  for (const auto& [query, encoded] : cases) EXPECT_EQ(encode_query(query), encoded) << query;
}

std::string renderer(const std::string& id, const std::string& title_json, const std::string& length = "3:45") {
  std::string out = R"({"videoRenderer":{)";
  if (!id.empty()) out += R"("videoId":")" + id + R"(",)";
  out += R"("title":)" + title_json;
  if (!length.empty()) out += R"(,"lengthText":{"simpleText":")" + length + R"("})";
  return out + "}}";
}
std::string runs(const std::string& text) { return R"({"runs":[{"text":")" + text + R"("}]})"; }

class QuickSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_.write_pem(home_.path() / "ca.pem");
    settings_.results_base = server_.url("");
    settings_.trust.ca_file = home_.path() / "ca.pem";
    settings_.page_limit = std::chrono::milliseconds(1500);
    settings_.fallback_limit = std::chrono::milliseconds(5000);
    testing::write_file(home_.path() / "fixtures" / "search.json",
                        R"({"kick": {"stdout": "{\"id\":\"fb1\",\"title\":\"From the downloader\"}\n"},
                            "slow": {"stdout": "", "sleep_ms": 20000},
                            "broken": {"stderr": "ERROR: [youtube:search] HTTP Error 429: Too Many Requests\n", "exit": 1}})");
  }

  void serve(const std::string& query, testing::Route route) {
    server_.route("/results?search_query=" + encode_query(query), std::move(route));
  }
  Result<std::vector<PreviewItem>> search(const std::string& query) {
    return search_online_blocking(query, ToolSearch::from_environment(app_), settings_);
  }
  static std::string page(const std::string& data, const char* lead = "var ytInitialData = ") {
    return "<html><script>window.x = {};</script><script>" + std::string(lead) + data + ";</script></html>";
  }
  static std::vector<std::string> ids(const std::vector<PreviewItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
  }

  TempHome home_;
  testing::ImportRecordingApp app_{home_.path() / "app"};
  FakeDownloader fake_{home_.path()};
  ScopedEnv fixtures_{"FAKE_YTDLP_FIXTURES", (home_.path() / "fixtures").string()};
  TestCa ca_;
  TlsTestServer server_{ca_};
  SearchSettings settings_;
};

TEST_F(QuickSearch, ReadsTheResultsPageWithItsHeaders) {
  const std::string data = "{\"contents\":[" + renderer("vid1", runs("One {with} \\\"quotes\\\" }")) + "," +
                           renderer("vid2", R"({"simpleText":"Two"})", "1:02:03") + "," +
                           renderer("vid1", runs("One again")) + "," + renderer("vid3", "{}", "LIVE") + "]}";
  serve("deep house", {200, page(data), ""});
  auto found = search("  deep house ");
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(ids(*found), (std::vector<std::string>{"vid1", "vid2", "vid3"}));
  EXPECT_EQ((*found)[0],
            (PreviewItem{"vid1", "One {with} \"quotes\" }", "https://www.youtube.com/watch?v=vid1", 225, false}));
  EXPECT_EQ((*found)[1].title, "Two");
  EXPECT_EQ((*found)[1].duration, 3723);
  EXPECT_EQ((*found)[2].title, "Untitled track");
  EXPECT_EQ((*found)[2].duration, std::nullopt);  // a live label

  const auto heads = server_.heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_NE(heads[0].find("GET /results?search_query=deep%20house HTTP/1.1"), std::string::npos) << heads[0];
  EXPECT_NE(heads[0].find("\r\nUser-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
                          "Chrome/124 Safari/537.36\r\n"),
            std::string::npos)
      << heads[0];
  EXPECT_NE(heads[0].find("\r\nAccept-Language: en-US,en;q=0.9"), std::string::npos) << heads[0];
  EXPECT_TRUE(fake_.runs().empty());
}

TEST_F(QuickSearch, WalksNestedDataInKeyOrderUpToTwelve) {
  // Keys in byte order: "a" before "b"; the renderer without an id is walked into.
  std::string nested = R"({"videoRenderer":{"title":{},"more":[)" + renderer("inner", runs("Inner")) + "]}}";
  std::string many;
  for (int i = 0; i < 14; ++i) many += (i ? "," : "") + renderer("m" + std::to_string(i), runs("M"));
  serve("nested", {200, page(R"({"b":[)" + many + R"(],"a":)" + nested + "}", "ytInitialData = "), ""});
  auto found = search("nested");
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 12u);
  EXPECT_EQ((*found)[0].id, "inner");
  EXPECT_EQ((*found)[11].id, "m10");
}

TEST_F(QuickSearch, FallsBackToTheDownloaderWhenThePageFails) {
  const std::vector<PreviewItem> fallback{
      {"fb1", "From the downloader", "https://www.youtube.com/watch?v=fb1", std::nullopt, false}};
  // Not found; a page without data; data without a renderer; an unclosed object; a stalled server.
  serve("kick", {404, page("{\"x\":" + renderer("no", runs("No")) + "}"), ""});
  EXPECT_EQ(*search("kick"), fallback);
  serve("kick", {200, "<html>nothing</html>", ""});
  EXPECT_EQ(*search("kick"), fallback);
  serve("kick", {200, page(R"({"contents":[]})"), ""});
  EXPECT_EQ(*search("kick"), fallback);
  serve("kick", {200, "var ytInitialData = {\"a\":\"}\"", ""});
  EXPECT_EQ(*search("kick"), fallback);
  serve("kick", {200, page("{\"a\":" + renderer("late", runs("Late")) + "}"), "", true});
  const auto started = testing::Clock::now();
  EXPECT_EQ(*search("kick"), fallback);
  EXPECT_LT(testing::Clock::now() - started, std::chrono::milliseconds(4500));

  const auto runs = fake_.runs();
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"--flat-playlist", "--dump-json", "--no-warnings", "--playlist-end", "8",
                                               "--socket-timeout", "8", "--", "ytsearch8:kick"}));
}

TEST_F(QuickSearch, FallbackFailuresAndShortQueries) {
  EXPECT_TRUE(search(" k ")->empty());
  EXPECT_TRUE(search("   ")->empty());
  EXPECT_TRUE(server_.requested().empty());
  EXPECT_TRUE(fake_.runs().empty());
  EXPECT_TRUE(search("é")->empty());  // two bytes: searched, and nothing found
  EXPECT_EQ(server_.requested().size(), 1u);

  EXPECT_EQ(search("broken").error(), "[youtube:search] HTTP Error 429: Too Many Requests");
  const auto started = testing::Clock::now();
  EXPECT_EQ(search("slow").error(), "Online search timed out");
  EXPECT_LT(testing::Clock::now() - started, std::chrono::milliseconds(15000));
  EXPECT_TRUE(testing::wait_until([&] { return fake_.alive().empty(); }, std::chrono::seconds(2)));
  {
    const ScopedEnv missing("CORVALANE_YTDLP", (home_.path() / "missing").string());
    EXPECT_EQ(search("kick").error(), "Could not start online search: No such file or directory (os error 2)");
  }
  const ScopedEnv no_path("PATH", (home_.path() / "empty").string());
  ToolSearch tools = ToolSearch::from_environment(app_);
  tools.system_folders = {home_.path() / "empty"};
  EXPECT_EQ(search_online_blocking("kick", tools, settings_).error(), "yt-dlp is not bundled or installed");
}

}  // namespace
}  // namespace corvalane::online_import
