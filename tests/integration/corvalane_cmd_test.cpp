// The command-line tool runs commands through the real registry, as the page
// would, with HOME pointing at a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <utime.h>

#include "beat_analysis/analysis_version.hpp"
#include "common/json_text.hpp"
#include "common/sha256.hpp"
#include "decode/audio_fixtures.hpp"
#include "support/kick_track.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace corvalane {
namespace {

using testing::read_file;
using testing::write_file;

// Each test has its own temporary HOME, and cmd starts a new process for each call. Nothing stays
// in memory between two calls, so whatever one command shows of an earlier one's work has come
// through the files on disk.
class CommandTool : public ::testing::Test {
 protected:
  testing::TempHome home;

  testing::ProcessResult cmd(const std::string& name, const std::string& arguments = "{}") {
    return testing::run_process({CORVALANE_CMD_PATH, name, arguments}, home.path().string());
  }
  // Every path under HOME with its size, to prove that nothing else changed.
  std::vector<std::string> tree() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
      entries.push_back(entry.path().string() +
                        (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : std::string("/")));
    }
    // The directory iterator promises no order, so two listings can be compared only once sorted.
    std::sort(entries.begin(), entries.end());
    return entries;
  }
};

TEST_F(CommandTool, AFirstListingCreatesAnEmptyLibrary) {
  const auto result = cmd("list_crates");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "[]\n");
  EXPECT_TRUE(std::filesystem::is_directory(home.library()));
}

TEST_F(CommandTool, ListsInSavedOrderAndWritesTheOrderFile) {
  for (const char* track : {"a.mp3", "b.mp3", "c.mp3"}) write_file(home.library() / "Set" / track, track);
  // Covers three cases at once: "gone.mp3" has no file and is dropped, the second "c.mp3" is
  // ignored, and b.mp3, which the order does not name, goes last. The result is c, a, b.
  write_file(home.library() / "Set" / ".corvalane-order.json", R"(["c.mp3","gone.mp3","c.mp3","a.mp3"])");
  EXPECT_EQ(cmd("list_crates").out, R"([{"name":"Set","tracks":["c.mp3","a.mp3","b.mp3"]}])"
                                    "\n");

  const auto reorder = cmd("reorder_tracks", R"({"crateName":"Set","tracks":["b.mp3","c.mp3","a.mp3"]})");
  EXPECT_EQ(reorder.status, 0) << reorder.out;
  // A command with nothing to return prints the JSON null.
  EXPECT_EQ(reorder.out, "null\n");
  EXPECT_EQ(read_file(home.library() / "Set" / ".corvalane-order.json"),
            "[\n  \"b.mp3\",\n  \"c.mp3\",\n  \"a.mp3\"\n]");
  // The temporary file beside the order file must be gone once the command has ended.
  EXPECT_FALSE(std::filesystem::exists(home.library() / "Set" / ".corvalane-order.json.tmp"));
}

TEST_F(CommandTool, HostileNamesChangeNothingOutsideTheRoot) {
  write_file(home.path() / "Music" / "keep.mp3", "mine");
  write_file(home.path() / "notes.txt", "mine");
  // The first listing creates the library folder. Done before the snapshot, it cannot show up as a
  // change made by the names below.
  cmd("list_crates");
  const auto before = tree();
  for (const char* name : {R"("..")", R"("a/b")", R"("..\u0000")", R"("  ..  ")", R"(".")", R"("a\\b")"}) {
    for (const char* command : {"create_crate", "delete_crate"}) {
      // The two commands take the name under different keys. With the wrong key the answer would
      // be about a missing argument, and the name would never be looked at.
      const std::string key = std::string(command) == "create_crate" ? "name" : "crateName";
      const auto result = cmd(command, "{\"" + key + "\":" + name + "}");
      EXPECT_EQ(result.status, 1) << command << ' ' << name;
      EXPECT_EQ(result.out, "Invalid crate or track name\n") << command << ' ' << name;
    }
  }
  EXPECT_EQ(tree(), before);
}

TEST_F(CommandTool, NamesAndArgumentsAreCheckedByTheRegistry) {
  // Command names match exactly: a capital letter or a blank at the end makes another name, which
  // is why the second answer has two spaces before "not found". The other rows have a wrong type
  // or a missing key, and the answer names the argument and the command.
  const struct {
    const char* name;
    const char* arguments;
    const char* answer;
  } cases[] = {
      {"List_crates", "{}", "Command List_crates not found"},
      {"list_crates ", "{}", "Command list_crates  not found"},
      {"reorder_tracks", R"({"crateName":"Set","tracks":"x"})",
       "invalid args `tracks` for command `reorder_tracks`: invalid type: string \"x\", expected a sequence"},
      {"reorder_tracks", R"({"tracks":[]})",
       "invalid args `crateName` for command `reorder_tracks`: command reorder_tracks missing required key crateName"},
      {"set_native_shortcuts_enabled", R"({"enabled":"true"})",
       "invalid args `enabled` for command `set_native_shortcuts_enabled`: invalid type: string \"true\", expected a "
       "boolean"},
  };
  for (const auto& c : cases) {
    const auto result = cmd(c.name, c.arguments);
    EXPECT_EQ(result.status, 1) << c.name;
    // A refusal is printed on standard output, where an answer would be; status 1 tells the two
    // apart.
    EXPECT_EQ(result.out, std::string(c.answer) + "\n");
  }
  // A key that the command does not know is no error.
  EXPECT_EQ(cmd("list_crates", R"({"unused":1})").out, "[]\n");
  EXPECT_EQ(cmd("set_native_shortcuts_enabled", R"({"enabled":false})").out, "null\n");
}

TEST_F(CommandTool, ReadTrackAnswersRawBytes) {
  write_file(home.library() / "Set" / "empty.mp3", "");
  write_file(home.library() / "Set" / "abc.wav", "abc");
  // In place of the raw bytes the tool prints their count and SHA-256. A track of 0 bytes is
  // answered like any other, not refused.
  EXPECT_EQ(cmd("read_track", R"({"crateName":"Set","track":"empty.mp3"})").out,
            R"({"rawBytes":0,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})"
            "\n");
  EXPECT_EQ(cmd("read_track", R"({"crateName":"Set","track":"abc.wav"})").out,
            R"({"rawBytes":3,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})"
            "\n");
}

TEST_F(CommandTool, StartUpPausesInterruptedJobs) {
  // Job 7 was still queued when its process ended and has one item in each of three states; job 8
  // was already paused. Reading the jobs in a new process is what sets off the start-up step.
  write_file(home.library() / ".corvalane-import-jobs.json", R"([
    {"id":7,"source_url":"s","title":"t","crate_name":"c","status":"queued","message":"Queued 3 tracks",
     "created_at":7,"items":[
       {"id":"1","title":"a","url":"u1","status":"pending","progress":0},
       {"id":"2","title":"b","url":"u2","status":"downloading","progress":61.5,"eta_seconds":9},
       {"id":"3","title":"c","url":"u3","status":"complete","progress":100,"file":"c.mp3"}]},
    {"id":8,"source_url":"s","title":"t","crate_name":"c","status":"paused","message":"m","created_at":8,
     "items":[{"id":"4","title":"d","url":"u4","status":"processing","progress":12}]}])");
  const auto result = cmd("import_jobs");
  ASSERT_EQ(result.status, 0) << result.out;
  const auto jobs = Json::parse(result.out);
  EXPECT_EQ(jobs[0]["status"], "paused");
  EXPECT_EQ(jobs[0]["message"], "Interrupted previously — ready to resume");
  EXPECT_EQ(jobs[0]["items"][0]["status"], "pending");
  // The half-done download goes back to pending and its progress from 61.5 to 0, while eta_seconds
  // keeps its 9. The completed item is not touched, so a resume need not fetch it again.
  EXPECT_EQ(jobs[0]["items"][1]["status"], "pending");
  EXPECT_EQ(jobs[0]["items"][1]["progress"], 0.0);
  EXPECT_EQ(jobs[0]["items"][1]["eta_seconds"], 9);
  EXPECT_EQ(jobs[0]["items"][2]["status"], "complete");
  EXPECT_EQ(jobs[1]["items"][0]["status"], "processing");  // a paused job is left alone
  // The paused state is saved as well as shown: the file now holds the same jobs as the answer.
  EXPECT_EQ(Json::parse(read_file(home.library() / ".corvalane-import-jobs.json")), jobs);
}

TEST_F(CommandTool, AJobFileWithOneBadRecordKeepsItsBytes) {
  // This record has no "message", the one key that the jobs in the test above have and this one
  // lacks.
  const std::string bad = R"([{"id":7,"source_url":"s","title":"t","crate_name":"c","status":"queued","created_at":7,
    "items":[]}])";
  write_file(home.library() / ".corvalane-import-jobs.json", bad);
  const auto result = cmd("import_jobs");
  EXPECT_EQ(result.out, "[]\n");
  // The empty list is only the answer. Writing it back would lose the jobs, so the file keeps its
  // bytes and a copy goes beside it under ".unreadable".
  EXPECT_EQ(read_file(home.library() / ".corvalane-import-jobs.json"), bad);
  EXPECT_EQ(read_file(home.library() / ".corvalane-import-jobs.json.unreadable"), bad);
  // The notice goes to standard error, so standard output is still plain JSON for the caller.
  EXPECT_NE(result.err.find(".corvalane-import-jobs.json.unreadable"), std::string::npos);
}

TEST_F(CommandTool, ListNamesTheRegisteredCommands) {
  // Run directly, because cmd would add an arguments string after the flag.
  const auto result = testing::run_process({CORVALANE_CMD_PATH, "--list"}, home.path().string());
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("list_crates\n"), std::string::npos);
  EXPECT_NE(result.out.find("read_track\n"), std::string::npos);
  // Naming the commands does not create the library, unlike list_crates.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Music"));
}

TEST_F(CommandTool, TheAnalysisFlagAloneIsAUsageError) {
  // The flag needs two values, audio and model folder; these rows give none and one.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{CORVALANE_APP_PATH, "--corvalane-analyze-beats"},
        {CORVALANE_APP_PATH, "--corvalane-analyze-beats", "a.mp3"}}) {
    const auto result = testing::run_process(argv, home.path().string());
    // Status 2 is for wrong usage, apart from the 1 of a refused command.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "usage: --corvalane-analyze-beats <audio> <model-dir>\n");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// The real child through the real registry: once per file state, cached by the SHA-256 of its key.
TEST_F(CommandTool, AnalysingATrackTwiceRunsTheChildOnce) {
  const auto kicks = testing::kick_track(20.0, 128.0, 44100.0);
  const auto path = home.library() / "Set" / "t128.wav";
  write_file(path, decode::testing::wav_bytes(44100, 1, kicks.size(), decode::testing::WavFormat::pcm16,
                                              [&](int, std::size_t i) { return kicks[i]; }));
  const std::string arguments = R"({"crateName":"Set","track":"t128.wav","priority":true})";
  const auto first = cmd("analyze_beats", arguments);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find(R"("bpm":128.0,)"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find(R"(,"wallMs":)"), std::string::npos) << first.out;
  // wallMs is measured during a run, so an identical text can only be the stored answer. The
  // second call leaves out "priority", which shows that it is no part of the cache key.
  EXPECT_EQ(cmd("analyze_beats", R"({"crateName":"Set","track":"t128.wav"})").out, first.out) << "same wallMs";

  const auto cache = home.path() / ".local" / "share" / "audio.corvalane.desktop" / "analysis-cache" / "meter-line";
  // A function and not a value, since the file's time changes below and the key with it. The key
  // hashes the version line, path, size and modification time in whole seconds, separated by line
  // feeds.
  const auto key = [&] {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The version line names the model files beside the tool.
    const std::string models = std::string(CORVALANE_METER_LINE_DIR) + "/";
    // Hashes the hex digests of the two model files joined in this order, so changing either
    // model, or swapping the two, gives another key.
    const std::string digest = sha256_hex(sha256_hex(read_file(models + "mel_spectrogram.onnx")) +
                                          sha256_hex(read_file(models + "meterline_small.onnx")));
    return sha256_hex(beat_analysis::analysis_version() + " models:" + digest + "\n" + path.string() + "\n" +
                      std::to_string(info.st_size) + "\n" + std::to_string(info.st_mtim.tv_sec));
  };
  // The file holds the answer without the line feed that the tool prints after it.
  EXPECT_EQ(read_file(cache / (key() + ".json")) + "\n", first.out);

  // Only the times change. The bytes and the size stay as they were, so a new run is due to the
  // modification time alone.
  const utimbuf touched{1700000000, 1700000000};
  ASSERT_EQ(::utime(path.c_str(), &touched), 0);
  const auto again = cmd("analyze_beats", arguments);
  ASSERT_EQ(again.status, 0);
  EXPECT_NE(again.out, first.out) << "a new run";
  EXPECT_TRUE(std::filesystem::exists(cache / (key() + ".json")));
  // The entry for the old time stays beside the new one. A default-made directory_iterator is the
  // end, so the distance is the number of files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator()), 2);
}

TEST_F(CommandTool, CameraCommandsAnswerWithoutACamera) {
  // A machine with video devices lists them.
  if (!std::filesystem::exists("/sys/class/video4linux")) {
    EXPECT_EQ(cmd("native_camera_devices", "{}").out, "[]\n");
  }
  const auto refused = cmd("native_camera_start", R"({"deviceId":""})");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "Invalid camera source\n");
  // The registry answers a missing key itself, before the command can judge the device, hence a
  // different text from the refusal above.
  EXPECT_EQ(cmd("native_camera_start", "{}").out,
            "invalid args `deviceId` for command `native_camera_start`: command native_camera_start missing required "
            "key deviceId\n");
  // Each call is a new process in which no camera was started. Asking for a frame then gives null,
  // and stopping is no error.
  EXPECT_EQ(cmd("native_camera_frame", "{}").out, "null\n");
  EXPECT_EQ(cmd("native_camera_stop", "{}").out, "null\n");
}

}  // namespace
}  // namespace corvalane
