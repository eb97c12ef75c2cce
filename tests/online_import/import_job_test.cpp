/*
 * Checks the import job list on its way between JSON text and ImportJob records: parse_job_list
 * reads it, job_list_text writes it and persist puts it on disk. One literal, kOneJob, is the
 * reference for all three, so reading, writing and saving must agree on the same bytes. Faulty
 * lists must be refused as a whole, and a further test holds job_list_text to what json_text makes
 * of the JSON tree.
 */
#include "online_import/import_job.hpp"
#include "online_import/job_file.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/temp_home.hpp"

namespace corvalane::online_import {
namespace {

// Laid out exactly as the writer prints it: two-space indents, this key order and 100.0 with its
// decimal. Reformatting it breaks the byte comparisons below. Between them, the two items give
// each nullable field once as null and once as a value.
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
  // Each optional is tested for presence, not value: an eta of 0 filled in for the missing key
  // would fail here too.
  EXPECT_FALSE(item.eta_seconds || item.file || item.error || item.duration);
  const std::string text = job_list_text(*jobs);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("note"), std::string::npos);
  EXPECT_NE(text.find("\"progress\": 0.0"), std::string::npos);
}

TEST(JobFile, RefusesTheWholeListForOneBadRecord) {
  // One fault per row: no message, id twice, id as text, negative id, an item without progress, an
  // object in place of the list, and text that is not JSON.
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

TEST(JobFile, EachBadRecordRefusesTheListBesideGoodOnes) {
  const std::string good = std::string(kOneJob).substr(1, std::string(kOneJob).size() - 2);  // the job alone
  // The two heads leave the job and its item open; each tail in bad_items supplies the remaining
  // fields and closes item, list and job.
  const std::string job_head = R"({"id":2,"source_url":"s","title":"t","crate_name":"c","status":"queued",)";
  const std::string item_head = R"("message":"m","created_at":2,"items":[{"id":"x","title":"t","url":"u",)";
  const char* bad_records[] = {
      R"({"id":2,"source_url":"s","title":"t","crate_name":"c","status":"queued","created_at":2,"items":[]})",
      R"({"id":2,"source_url":"s","title":"t","crate_name":"c","status":"queued","message":"m","items":[]})",
      R"({"id":2,"source_url":"s","title":"t","crate_name":"c","status":"queued","message":7,"created_at":2,"items":[]})",
      R"({"id":2.5,"source_url":"s","title":"t","crate_name":"c","status":"queued","message":"m","created_at":2,"items":[]})",
      R"({"id":2,"source_url":"s","title":"t","crate_name":"c","status":"queued","message":"m","created_at":2,"items":{}})",
      R"({"id":2,"source_url":"s","source_url":"s","title":"t","crate_name":"c","status":"queued","message":"m","created_at":2,"items":[]})",
      "[]",
      "null",
  };
  const std::string bad_items[] = {
      R"("status":"pending"}]})",
      R"("progress":0}]})",
      R"("status":"pending","progress":"0"}]})",
      R"("status":"pending","progress":0,"eta_seconds":-1}]})",
      R"("status":"pending","progress":0,"file":3}]})",
      R"("status":"pending","progress":0,"error":"e","error":"e"}]})",
      R"("status":"pending","progress":0,"duration":"3:45"}]})",
  };
  std::vector<std::string> records(std::begin(bad_records), std::end(bad_records));
  for (const auto& tail : bad_items) records.push_back(job_head + item_head + tail);
  // The control case: the same pieces with a valid tail must parse, or the refusals below could
  // come from the joining rather than from the fault.
  ASSERT_TRUE(parse_job_list("[" + good + "," + job_head + item_head + R"("status":"pending","progress":0}]}])").ok());
  for (const auto& bad : records) {
    // Both orders are tried, so a good record cannot save the list whether it is read before or
    // after the bad one.
    EXPECT_FALSE(parse_job_list("[" + good + "," + bad + "]").ok()) << bad;
    EXPECT_FALSE(parse_job_list("[" + bad + "," + good + "]").ok()) << bad;
  }
}

TEST(JobFile, IsWrittenAsTheJsonTreeWouldWriteIt) {
  // The id is the largest unsigned 64-bit value, which a signed or floating-point step would
  // change. Link and title carry quotes, a tab, a line break, a control character and non-ASCII
  // letters to exercise escaping.
  ImportJob odd{18446744073709551615ULL, "https://x/\"q\"", "Tab\tNew\nline \x01 — ünï", "c", "paused", "", 1, {}};
  ImportJob full = *parse_job_list(kOneJob)->begin();
  // JSON has no NaN, so the writer must put something else; the last check of this test expects
  // 0.0.
  full.items[0].progress = std::numeric_limits<float>::quiet_NaN();
  full.items[1].duration = 1e21;
  // Widened to double, 0.1F is 0.10000000149011612, so both writers must agree on how float digits
  // are printed.
  full.items[1].progress = 0.1F;
  full.items[1].eta_seconds = 12;
  for (const auto& jobs : {std::vector<ImportJob>{}, std::vector<ImportJob>{odd}, std::vector<ImportJob>{full, odd}}) {
    EXPECT_EQ(job_list_text(jobs), json_text(to_json(jobs), JsonStyle::pretty));
  }
  // The second item's progress is 0.1, so a match can only come from the NaN in the first.
  EXPECT_NE(job_list_text({full}).find("\"progress\": 0.0,"), std::string::npos);  // never null
}

TEST(JobFile, PersistReplacesTheFileInTheLibraryRoot) {
  testing::TempHome home;
  auto jobs = parse_job_list(kOneJob);
  ASSERT_TRUE(jobs.ok());
  JobListState state;
  state.value = std::move(jobs).value();
  ASSERT_TRUE(persist(state).ok());
  EXPECT_EQ(testing::read_file(home.library() / kJobFileName), kOneJob);
  // Once persist has succeeded, no temporary may remain beside the job file.
  EXPECT_FALSE(std::filesystem::exists(home.library() / ".corvalane-import-jobs.json.tmp"));
}

}  // namespace
}  // namespace corvalane::online_import
