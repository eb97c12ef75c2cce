#include "online_import/import_job.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace corvalane::online_import {
namespace {

const char kOneJob[] = R"([
  {
    "id": 1700000000123,
    "source_url": "https://example.test/list",
    "title": "Set — live",
    "crate_name": "House",
    "status": "partial",
    "message": "1 imported · 1 need attention",
    "created_at": 1700000000123,
    "items": [
      {
        "id": "a1",
        "title": "First",
        "url": "https://example.test/a1",
        "duration": 215.5,
        "status": "complete",
        "progress": 100.0,
        "eta_seconds": 0,
        "file": "First [a1].mp3",
        "error": null
      },
      {
        "id": "b2",
        "title": "Second",
        "url": "https://example.test/b2",
        "duration": null,
        "status": "failed",
        "progress": 42.5,
        "eta_seconds": null,
        "file": null,
        "error": "Downloader exited with 1"
      }
    ]
  }
])";

TEST(JobFile, ReadsAndWritesTheSameBytes) {
  auto jobs = parse_job_list(kOneJob);
  ASSERT_TRUE(jobs.ok()) << jobs.error();
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ((*jobs)[0].items[1].progress, 42.5f);
  EXPECT_FALSE((*jobs)[0].items[1].duration.has_value());
  EXPECT_EQ(job_list_text(*jobs), kOneJob);
  EXPECT_EQ(job_list_text({}), "[]");
}

TEST(JobFile, OptionalItemFieldsMayBeAbsentAndUnknownKeysAreDropped) {
  auto jobs = parse_job_list(R"([{"items":[{"id":"x","title":"t","url":"u","status":"pending","progress":0,
      "note":"?"}],"created_at":5,"message":"m","status":"queued","crate_name":"c","title":"t","source_url":"s",
      "id":5,"extra":1}])");
  ASSERT_TRUE(jobs.ok()) << jobs.error();
  const ImportItem& item = (*jobs)[0].items[0];
  EXPECT_FALSE(item.eta_seconds || item.file || item.error || item.duration);
  const std::string text = job_list_text(*jobs);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("note"), std::string::npos);
  EXPECT_NE(text.find("\"progress\": 0.0"), std::string::npos);
}

TEST(JobFile, RefusesTheWholeListForOneBadRecord) {
  const char* refused[] = {
      R"([{"id":1,"source_url":"s","title":"t","crate_name":"c","status":"queued","created_at":1,"items":[]}])",
      R"([{"id":1,"id":1,"source_url":"s","title":"t","crate_name":"c","status":"q","message":"m","created_at":1,"items":[]}])",
      R"([{"id":"1","source_url":"s","title":"t","crate_name":"c","status":"q","message":"m","created_at":1,"items":[]}])",
      R"([{"id":-1,"source_url":"s","title":"t","crate_name":"c","status":"q","message":"m","created_at":1,"items":[]}])",
      R"([{"id":1,"source_url":"s","title":"t","crate_name":"c","status":"q","message":"m","created_at":1,"items":[{"id":"x","title":"t","url":"u","status":"pending"}]}])",
      R"({"jobs":[]})",
      "not json",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_job_list(text).ok()) << text;
}

TEST(JobFile, PersistReplacesTheFileInTheLibraryRoot) {
  testing::TempHome home;
  auto jobs = parse_job_list(kOneJob);
  ASSERT_TRUE(jobs.ok());
  ASSERT_TRUE(persist(*jobs).ok());
  EXPECT_EQ(testing::read_file(home.library() / kJobFileName), kOneJob);
  EXPECT_FALSE(std::filesystem::exists(home.library() / ".corvalane-import-jobs.json.tmp"));
}

}  // namespace
}  // namespace corvalane::online_import
