// The cache and admission around the analysis child, with a script standing in
// for the child that counts its runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <thread>

#include "beat_analysis/admission.hpp"
#include "beat_analysis/analysis_cache.hpp"
#include "beat_analysis/analysis_version.hpp"
#include "beat_analysis/analyze_beats.hpp"
#include "common/sha256.hpp"
#include "common/temporary_file.hpp"
#include "support/temp_home.hpp"

namespace corvalane::beat_analysis {
namespace {

using corvalane::testing::read_file;
using corvalane::testing::write_file;

// An app handle reduced to two folders: models are found under the resource folder and cache
// entries under the data folder, so a test can swap one and keep the other. Events are accepted
// and dropped.
class FolderApp final : public AppHandle {
 public:
  FolderApp(std::filesystem::path resources, std::filesystem::path data)
      : resources_(std::move(resources)), data_(std::move(data)) {}
  Status emit(std::string_view, std::string) override { return {}; }
  std::filesystem::path resource_dir() const override { return resources_; }
  std::filesystem::path data_dir() const override { return data_; }

 private:
  std::filesystem::path resources_;
  std::filesystem::path data_;
};

// Sets up model files, a script as the child and a log of its runs. The number of runs is how the
// tests tell a cached answer from a fresh analysis.
class CachedAnalysis : public ::testing::Test {
 protected:
  corvalane::testing::TempHome home;
  // Members are initialised in the order they are declared, so home must stay above runs and app,
  // which use its path.
  std::filesystem::path runs = home.path() / "runs";
  FolderApp app{home.path() / "app", home.path() / "data"};
  AnalysisSettings settings;

  void SetUp() override {
    // Short texts are enough as models: their content goes into the cache key, and the script
    // never opens them.
    put_models(home.path() / "app", "mel", "model");
    // The script prints the current version because an entry with another one is a miss. Its 0.2 s
    // sleep leaves time for a second request to arrive during the run.
    const auto child = home.path() / "child.sh";
    // Each run appends a line; the result names the file it analysed.
    write_file(child, "#!/bin/sh\necho run >> '" + runs.string() + "'\nsleep 0.2\nprintf '{\"version\":\"" +
                          analysis_version() +
                          "\",\"file\":\"%s\",\"bpm\":128.0,\"anchor\":0.1,\"barPhase\":0,"
                          "\"durationSeconds\":200.0}' \"$2\"\n");
    ::chmod(child.c_str(), 0755);
    settings = {{child, std::chrono::seconds(20)}, 4U};
  }
  static void put_models(const std::filesystem::path& resources, const std::string& mel, const std::string& beat) {
    write_file(resources / "resources" / "meter-line" / "mel_spectrogram.onnx", mel);
    write_file(resources / "resources" / "meter-line" / "meterline_small.onnx", beat);
  }
  // The script creates the log on its first run, so no file means no runs.
  std::size_t run_count() const {
    if (!std::filesystem::exists(runs)) return 0;
    const std::string text = read_file(runs);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // The default content is 5 bytes long, which is the size written into the expected key in the
  // first test.
  std::filesystem::path track(const std::string& name, const std::string& bytes = "audio") {
    const auto path = home.path() / "crate" / name;
    write_file(path, bytes);
    return path;
  }
};

TEST_F(CachedAnalysis, TheSecondRequestIsAnsweredFromTheCacheUnchanged) {
  const auto path = track("a.mp3");
  auto first = cached_or_analyze(app, path, false, settings);
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = cached_or_analyze(app, path, false, settings);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(run_count(), 1U);
  // The parent measures wallMs anew for each run, so equal objects mean the second answer is the
  // stored one.
  EXPECT_EQ(*first, *second) << "same wallMs";

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The first line names the version and the digest of the two model files.
  const std::string models = sha256_hex(sha256_hex("mel") + sha256_hex("model"));
  // The key hashes four lines: version with model digest, path, size in bytes and modification
  // time in whole seconds. The model digest is itself a hash over the two files' hex digests, mel
  // first; swapping them would give another key.
  const std::string key = sha256_hex(analysis_version() + " models:" + models + "\n" + path.string() + "\n5\n" +
                                     std::to_string(info.st_mtim.tv_sec));
  const auto file = home.path() / "data" / "analysis-cache" / "meter-line" / (key + ".json");
  // The entry is the answer's exact text, wallMs included, and it is in place by the time the call
  // returns.
  EXPECT_EQ(read_file(file), json_text(*first));
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST_F(CachedAnalysis, ANewModificationTimeOrSizeMakesANewEntry) {
  const auto path = track("a.mp3");
  ASSERT_TRUE(cached_or_analyze(app, path, false, settings).ok());
  // A fixed time, so that the second run differs from the first in time alone.
  const utimbuf later{1700000000, 1700000000};
  ASSERT_EQ(::utime(path.c_str(), &later), 0);
  ASSERT_TRUE(cached_or_analyze(app, path, false, settings).ok());
  write_file(path, "longer audio");
  // Writing the file changed its time. Setting it back leaves the size, now 12 bytes instead of 5,
  // as the only difference from the second run.
  ASSERT_TRUE(::utime(path.c_str(), &later) == 0);
  ASSERT_TRUE(cached_or_analyze(app, path, false, settings).ok());
  EXPECT_EQ(run_count(), 3U);
  const auto dir = home.path() / "data" / "analysis-cache" / "meter-line";
  // Entries for earlier states of the file stay on disk beside the new one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 3);
}

TEST_F(CachedAnalysis, AnEntryThatIsNotOneSmallJsonObjectOfThisVersionIsAMissAndReplaced) {
  const auto path = track("a.mp3");
  auto location = cache_location(app, path);
  ASSERT_TRUE(location.ok());
  // This entry says bpm 1.0 and the script prints 128.0, so the bpm shows which of the two
  // answered.
  const std::string valid =
      R"({"version":")" + analysis_version() + R"(","bpm":1.0,"anchor":0.1,"barPhase":0,"durationSeconds":200.0})";
  const std::string stored_rows[] = {
      "{broken",
      R"({"version":"meter-line-small@000000000000/grid-v1","bpm":1.0})",
      R"({"version":2})",
      "[]",
      // A whole entry followed by what a crash or a bad disk leaves.
      valid + std::string(4096, '\0'),
      valid + std::string(1, '\0') + "junk",
      // Valid JSON, but no entry is anywhere near this size.
      valid + std::string(std::size_t{2} << 20, ' '),
  };
  for (const std::string& stored : stored_rows) {
    write_file(location->file, stored);
    // Each row must cost one run, which also overwrites the bad entry before the next row is
    // stored.
    auto result = cached_or_analyze(app, path, false, settings);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["bpm"], 128.0) << stored.substr(0, 80);
    EXPECT_EQ(read_file(location->file), json_text(*result)) << "the bad entry is replaced";
  }
  EXPECT_EQ(run_count(), std::size(stored_rows));
  // The same entry, whole and alone (a trailing line break is JSON's own white space), is a hit.
  write_file(location->file, valid + "\n");
  // The run count stays at the number of bad rows, so this answer came from the file.
  auto hit = cached_or_analyze(app, path, false, settings);
  ASSERT_TRUE(hit.ok()) << hit.error();
  EXPECT_EQ((*hit)["bpm"], 1.0);
  EXPECT_EQ(run_count(), std::size(stored_rows));
}

// A damaged entry of the current version would have the page lay out beats for ever.
TEST_F(CachedAnalysis, AnEntryWithoutAUsableGridIsAMiss) {
  const auto path = track("a.mp3");
  auto location = cache_location(app, path);
  ASSERT_TRUE(location.ok());
  const std::string version = analysis_version();
  // A complete set of members; each row below removes or spoils one of them.
  const std::string grid = R"("bpm":120.0,"anchor":0.1,"barPhase":0,"durationSeconds":200.0)";
  for (const std::string& members : {
           std::string(R"("bpm":120.0,"barPhase":0,"durationSeconds":200.0)"),  // no anchor
           std::string(R"("bpm":120.0,"anchor":0.1,"barPhase":0)"),             // no duration
           std::string(R"("bpm":120.0,"anchor":null,"barPhase":0,"durationSeconds":200.0)"),
           std::string(R"("bpm":120.0,"anchor":"0.1","barPhase":0,"durationSeconds":200.0)"),
           std::string(R"("bpm":120.0,"anchor":0.1,"barPhase":0,"durationSeconds":-1.0)"),
           std::string(R"("bpm":120.0,"anchor":0.1,"barPhase":0,"durationSeconds":1e300)"),
           std::string(R"("bpm":1e9,"anchor":0.1,"barPhase":0,"durationSeconds":200.0)"),
       }) {
    // The version is the current one in each row, so a miss can only come from the grid members:
    // absent, of the wrong type, negative or far too large.
    write_file(location->file, R"({"version":")" + version + R"(",)" + members + "}");
    EXPECT_FALSE(probe_cache(*location, version)) << members;
  }
  write_file(location->file, R"({"version":")" + version + R"(",)" + grid + "}");
  // The control case: the same layout with usable values is a hit.
  EXPECT_TRUE(probe_cache(*location, version));
}

// Other model files (trained weights in place of the stand-ins) make other
// analyses: their content, not their folder, names the cache entry.
TEST_F(CachedAnalysis, ReplacedModelFilesMakeEveryEntryAMiss) {
  const auto path = track("a.mp3");
  ASSERT_TRUE(cached_or_analyze(app, path, false, settings).ok());
  // The counts are running totals that include the first run above, so the order of the rows
  // matters: 2 and 3 are new runs, and the last row adds none.
  const struct {
    const char* folder;
    const char* mel;
    const char* beat;
    std::size_t runs;
  } cases[] = {
      {"replaced-beat", "mel", "trained model", 2},
      {"replaced-mel", "trained mel", "model", 3},
      {"same-content", "mel", "model", 3},  // a hit: the first run's entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    put_models(home.path() / c.folder, c.mel, c.beat);
    // The data folder is the same as before, so earlier entries are within reach and only the
    // models' content decides between hit and miss.
    const FolderApp other(home.path() / c.folder, home.path() / "data");
    auto result = cached_or_analyze(other, path, false, settings);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(run_count(), c.runs);
  }
}

// The analysis is the answer; its cache entry only saves the next run.
TEST_F(CachedAnalysis, AnUnwritableCacheStillAnswersTheAnalysis) {
  const auto path = track("a.mp3");
  // A file in the folder's place makes the write fail for any user, root included, which removing
  // write permission would not.
  write_file(home.path() / "data" / "analysis-cache", "a plain file where the cache folder should be");
  for (std::size_t run = 1; run <= 2; ++run) {
    ::testing::internal::CaptureStderr();
    auto result = cached_or_analyze(app, path, false, settings);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["bpm"], 128.0);
    // The whole captured text is compared, so a failed write logs this one line and nothing more.
    EXPECT_EQ(log, "[analysis] could not cache the analysis of " + path.string() + ": Not a directory (os error 20)\n");
    EXPECT_EQ(run_count(), run) << "nothing cached: the child runs again";
  }
}

TEST_F(CachedAnalysis, FailuresCacheNothing) {
  const auto path = track("a.mp3");
  auto missing = cached_or_analyze(app, home.path() / "crate" / "gone.mp3", false, settings);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // One of the two models is enough to refuse the request, and the refusal comes before the child
  // is started.
  std::filesystem::remove(home.path() / "app" / "resources" / "meter-line" / "meterline_small.onnx");
  auto no_model = cached_or_analyze(app, path, false, settings);
  ASSERT_FALSE(no_model.ok());
  EXPECT_EQ(no_model.error(), kModelsMissing);
  EXPECT_EQ(run_count(), 0U);
  EXPECT_FALSE(std::filesystem::exists(home.path() / "data" / "analysis-cache" / "meter-line")) << "nothing cached";
}

TEST_F(CachedAnalysis, TwoRequestsForOneFileRunTheChildOnce) {
  const auto path = track("a.mp3");
  // The starting errors make an answer that was never filled in fail the check below.
  Result<Json> answers[2] = {error("unset"), error("unset")};
  std::thread first([&] { answers[0] = cached_or_analyze(app, path, false, settings); });
  // Whichever request comes second either waits for the first or finds its entry, so the count is
  // 1 however the threads are timed. The differing third argument must not split them into two
  // runs.
  std::thread second([&] { answers[1] = cached_or_analyze(app, path, true, settings); });
  first.join();
  second.join();
  ASSERT_TRUE(answers[0].ok() && answers[1].ok());
  EXPECT_EQ(*answers[0], *answers[1]);
  EXPECT_EQ(run_count(), 1U);
}

// A run killed between writing an entry and renaming it leaves the temporary
// behind; the next start removes it, and nothing else.
TEST_F(CachedAnalysis, TheStartUpSweepRemovesOnlyAbandonedEntryTemporaries) {
  const auto path = track("a.mp3");
  ASSERT_TRUE(cached_or_analyze(app, path, false, settings).ok());
  auto location = cache_location(app, path);
  ASSERT_TRUE(location.ok());
  const std::filesystem::path& dir = location->dir;
  const std::string key(64, 'e');
  // The swept names are a key of 64 lower-case hex digits, ".json.tmp-" and 12 more characters.
  const std::filesystem::path abandoned[] = {
      dir / (location->key + ".json.tmp-Ab3dEf6hIj9L"),
      dir / (key + ".json.tmp-000000000000"),
  };
  for (const auto& file : abandoned) write_file(file, "{\"version\":");
  // Another writer's temporary name, the plain ".tmp" sibling and near misses.
  const std::filesystem::path kept[] = {
      dir / ".onboarding.json.tmp-Ab3dEf6hIj9L",
      dir / (key + ".json.tmp"),
      dir / (std::string(64, 'E') + ".json.tmp-Ab3dEf6hIj9L"),
      dir / (std::string(63, 'e') + ".json.tmp-Ab3dEf6hIj9L"),
      dir / (key + ".txt.tmp-Ab3dEf6hIj9L"),
  };
  // Each of these breaks the pattern in one way: another writer's name, no random ending, an
  // upper-case key, 63 digits, or another extension.
  for (const auto& file : kept) write_file(file, "keep");
  // An analysis still writing its entry, here or in another running console.
  TemporaryFile live;
  // The object lives past the sweep, so its file is a write in progress at that point. A result of
  // 0 means it was created.
  ASSERT_EQ(live.create(dir, std::string(64, 'f') + ".json", 0644), 0);

  remove_abandoned_cache_temporaries(home.path() / "data");
  for (const auto& file : abandoned) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  for (const auto& file : kept) EXPECT_EQ(read_file(file), "keep") << file;
  EXPECT_TRUE(std::filesystem::exists(live.path())) << "a live write is left alone";
  // A hit adds no run, which shows that the sweep left the finished entry alone.
  auto entry = cached_or_analyze(app, path, false, settings);
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(run_count(), 1U) << "the entry itself stays";

  remove_abandoned_cache_temporaries(home.path() / "no data yet");  // no cache folder: nothing to do
}

TEST(AnalyzeBeatsCommand, NamesAndExtensionsAreRefusedBeforeAnyFileAccess) {
  corvalane::testing::TempHome home;
  FolderApp app(home.path() / "app", home.path() / "data");
  const struct {
    const char* crate;
    const char* track;
    const char* text;
  } cases[] = {
      {"Set", "notes.txt", "Unsupported audio file"},
      {"Set", "noextension", "Unsupported audio file"},
      {"..", "a.mp3", "Invalid crate or track name"},
      {"Set", "../a.mp3", "Invalid crate or track name"},
      // There is no crate "Set" here.
      {"Set", "missing.mp3", "Crate not found"},
  };
  for (const auto& c : cases) {
    // The crate "Set" does not exist, yet the first two rows get the extension text and "../a.mp3"
    // the name text, so both checks come before the crate is looked up.
    auto result = analyze_beats(app, c.crate, c.track, false);
    ASSERT_FALSE(result.ok()) << c.track;
    EXPECT_EQ(result.error(), c.text) << c.crate << '/' << c.track;
  }
}

TEST(CacheKey, FourLinesWithTheVersionFirst) {
  // The lines are joined without a final line break. A negative time is written as 0, so files
  // dated before the epoch share that value.
  EXPECT_EQ(cache_key_text("v", "/m/a.mp3", 5, 1700000000), "v\n/m/a.mp3\n5\n1700000000");
  EXPECT_EQ(cache_key_text("v", "/m/a.mp3", 0, -5), "v\n/m/a.mp3\n0\n0") << "before the epoch";
  EXPECT_EQ(cache_key_text("v", "/m/\xFF.mp3", 1, 2), "v\n/m/\xEF\xBF\xBD.mp3\n1\n2") << "invalid UTF-8 replaced";
}

TEST(Admission, LimitIsHalfTheProcessorsClampedPlusPriority) {
  const struct {
    std::optional<unsigned> processors;
    bool priority;
    unsigned limit;
  } cases[] = {
      {std::nullopt, false, 1}, {1U, false, 1}, {2U, false, 1}, {3U, false, 1},          {4U, false, 2},
      {64U, false, 2},          {2U, true, 2},  {4U, true, 3},  {std::nullopt, true, 2},
  };
  // Half of 64 is 32 and is cut to 2; half of 1 is 0 and is raised to 1; an unknown number counts
  // as one processor. Priority adds its one after the clamping, so 4 processors give 2 + 1 = 3.
  for (const auto& c : cases) {
    EXPECT_EQ(admission_limit(c.processors, c.priority), c.limit) << c.processors.value_or(0) << ' ' << c.priority;
  }
}

// With four processors: two ordinary analyses at once, a third only with priority.
TEST(Admission, OrdinaryRequestsShareTwoSlotsAndPriorityGetsAThird) {
  std::atomic<int> running{0};
  std::atomic<int> most_ordinary{0};
  std::atomic<int> most{0};
  auto hold = [&](const std::string& key, bool priority) {
    // The slot is held until the end of this function, past the sleep, and frees its place when it
    // is destroyed.
    const Slot slot = admit(key, admission_limit(4U, priority));
    // This counts all admitted work, the priority one included. An ordinary request let in beside
    // the priority one must therefore still see no more than 2.
    const int now = ++running;
    if (!priority) most_ordinary = std::max(most_ordinary.load(), now);
    most = std::max(most.load(), now);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    --running;
  };
  std::vector<std::thread> threads;
  // The keys differ, so these requests compete for slots and do not wait for each other as
  // requests for one file would.
  for (int i = 0; i < 4; ++i) threads.emplace_back(hold, "ordinary-" + std::to_string(i), false);
  // By now two ordinary requests hold both slots for 150 ms, so the priority request finds them
  // taken and must use the third.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  threads.emplace_back(hold, "deck", true);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(most_ordinary.load(), 2);
  // Three are reached only when the priority request runs beside two ordinary ones; a lower value
  // would mean it had queued behind them.
  EXPECT_EQ(most.load(), 3);
}

}  // namespace
}  // namespace corvalane::beat_analysis
