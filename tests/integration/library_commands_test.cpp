// The library commands as a user (or someone hostile) reaches them: through
// corvalane-cmd with HOME pointing at a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "common/json_text.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace corvalane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Sets an environment variable for the children started meanwhile.
class ScopedEnv {
 public:
  // The old value is copied into previous_ before setenv runs, because the pointer from getenv may
  // not outlive the change.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // With a copy, two destructors would each restore the variable, the second perhaps undoing a
  // later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // Puts back exactly what was there: a variable that was unset is removed again, not left behind
  // as an empty string. Nested scopes unwind in reverse order, so each restores what it found.
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the callers here pass string
  // literals.
  const char* name_;
  // Empty means the variable was not set, which differs from being set to an empty string.
  std::optional<std::string> previous_;
};

class LibraryCommands : public ::testing::Test {
 protected:
  testing::TempHome home;
  // Initialised from home, so it must stay declared after it.
  fs::path library = home.library();

  // Each call is a fresh process, so whatever one command leaves for the next goes through the
  // files under home, and each call is also a new start of the program.
  testing::ProcessResult cmd(const std::string& name, const std::string& arguments = "{}") {
    return testing::run_process({CORVALANE_CMD_PATH, name, arguments}, home.path().string());
  }
  // Gives only the output and drops the exit status; a failed listing shows up as text that
  // doesn't match the expected JSON.
  std::string listing() { return cmd("list_crates").out; }
  // The names in a folder, hidden ones included.
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted to compare with a fixed list.
    // Byte order puts the hidden names, which begin with a dot, before those beginning with
    // letters.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(LibraryCommands, ANameActsOnExactlyTheEntryItNames) {
  write_file(library / "House" / "a.mp3", "a");
  // This crate differs from the first only by a trailing space. A command that trimmed its
  // argument would delete "House" and its a.mp3 instead.
  write_file(library / "House " / "b.mp3", "b");
  fs::create_directories(library / "Other");
  const auto deleted = cmd("delete_crate", R"({"crateName":"House "})");
  ASSERT_EQ(deleted.status, 0) << deleted.out;
  const std::string left = R"([{"name":"House","tracks":["a.mp3"]},{"name":"Other","tracks":[]}])"
                           "\n";
  EXPECT_EQ(listing(), left);

  // Names that are near "House" and "a.mp3" but not them reach nothing.
  const struct {
    const char* command;
    const char* arguments;
    const char* answer;
  } cases[] = {
      {"delete_track", R"({"crateName":"House","track":" a.mp3"})", "Track not found"},
      {"delete_track", R"({"crateName":"House","track":"a.mp3 "})", "Track not found"},
      {"rename_track", R"({"crateName":"House","track":" a.mp3","newName":"x"})", "Track not found"},
      {"copy_track_to_crate", R"({"sourceCrate":"House","targetCrate":"Other","track":"a.mp3 "})", "Track not found"},
      {"move_track_to_crate", R"({"sourceCrate":"House","targetCrate":"Other","track":" a.mp3"})", "Track not found"},
      {"delete_crate", R"({"crateName":"House "})", "Crate not found"},
      {"delete_crate", R"({"crateName":" House"})", "Crate not found"},
      {"rename_crate", R"({"crateName":"House ","newName":"Garage"})", "Crate not found"},
      {"reorder_tracks", R"({"crateName":"House ","tracks":[]})", "Crate not found"},
      {"delete_track", R"({"crateName":"House ","track":"a.mp3"})", "Crate not found"},
  };
  // "House " is gone by now, so the cases naming it must fail rather than fall back to "House".
  // The track cases do the same with a space before or after "a.mp3".
  for (const auto& c : cases) {
    const auto result = cmd(c.command, c.arguments);
    EXPECT_EQ(result.status, 1) << c.command << ' ' << c.arguments;
    EXPECT_EQ(result.out, std::string(c.answer) + "\n") << c.command << ' ' << c.arguments;
  }
  // The same listing as before the loop shows that the refused commands changed no crate or track
  // name.
  EXPECT_EQ(listing(), left);
}

TEST_F(LibraryCommands, AMissingCrateIsNotFoundInEveryCommand) {
  // One real crate lets the copy and move cases fail on a single missing side: the source in the
  // copy, the target in the move.
  fs::create_directories(library / "Here");
  const struct {
    const char* command;
    const char* arguments;
    const char* answer;
  } cases[] = {
      {"rename_crate", R"({"crateName":"Gone","newName":"New"})", "Crate not found"},
      {"delete_crate", R"({"crateName":"Gone"})", "Crate not found"},
      {"delete_track", R"({"crateName":"Gone","track":"a.mp3"})", "Crate not found"},
      {"rename_track", R"({"crateName":"Gone","track":"a.mp3","newName":"b"})", "Crate not found"},
      {"reorder_tracks", R"({"crateName":"Gone","tracks":[]})", "Crate not found"},
      {"read_track", R"({"crateName":"Gone","track":"a.mp3"})", "Crate not found"},
      {"decode_track", R"({"crateName":"Gone","track":"a.mp3","sampleRate":48000})", "Crate not found"},
      {"analyze_beats", R"({"crateName":"Gone","track":"a.mp3"})", "Crate not found"},
      {"copy_track_to_crate", R"({"sourceCrate":"Gone","targetCrate":"Here","track":"a.mp3"})",
       "Source or destination crate not found"},
      {"move_track_to_crate", R"({"sourceCrate":"Here","targetCrate":"Gone","track":"a.mp3"})",
       "Source or destination crate not found"},
  };
  for (const auto& c : cases) {
    const auto result = cmd(c.command, c.arguments);
    EXPECT_EQ(result.status, 1) << c.command;
    EXPECT_EQ(result.out, std::string(c.answer) + "\n") << c.command;
  }
  // Nothing was made but the library's own hidden lock file.
  EXPECT_EQ(entries(library), (std::vector<std::string>{".corvalane-library.lock", "Here"}));
}

TEST_F(LibraryCommands, ALinkPlantedAtTheOldTemporaryNameIsNeverWrittenThrough) {
  write_file(home.path() / "victim.txt", "precious");
  for (const char* track : {"a.mp3", "b.mp3"}) write_file(library / "Set" / track, track);
  // A program that opened this fixed name for writing would follow the link and overwrite
  // victim.txt.
  fs::create_symlink(home.path() / "victim.txt", library / "Set" / ".corvalane-order.json.tmp");
  // A job the start-up repairs makes the job file be written as well.
  write_file(library / ".corvalane-import-jobs.json",
             R"([{"id":1,"source_url":"s","title":"t","crate_name":"Set","status":"queued","message":"m",
                  "created_at":1,"items":[]}])");
  fs::create_symlink(home.path() / "victim.txt", library / ".corvalane-import-jobs.json.tmp");

  // One run covers both links: starting up rewrites the job file, turning "queued" into "paused",
  // and the command itself writes the order file.
  const auto result = cmd("reorder_tracks", R"({"crateName":"Set","tracks":["b.mp3","a.mp3"]})");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(read_file(home.path() / "victim.txt"), "precious");
  EXPECT_EQ(read_file(library / "Set" / ".corvalane-order.json"), "[\n  \"b.mp3\",\n  \"a.mp3\"\n]");
  EXPECT_EQ(Json::parse(read_file(library / ".corvalane-import-jobs.json"))[0]["status"], "paused");
  EXPECT_TRUE(fs::is_symlink(library / "Set" / ".corvalane-order.json.tmp")) << "left alone";
  // The full list also shows that the write left no temporary file of its own.
  EXPECT_EQ(entries(library / "Set"),
            (std::vector<std::string>{".corvalane-order.json", ".corvalane-order.json.tmp", "a.mp3", "b.mp3"}));
}

// A copy cut short by a kill (here the file size limit's SIGXFSZ, at a known
// point) leaves no short track under the track's name, and the next start
// removes what it left.
TEST_F(LibraryCommands, ACopyKilledPartWayLeavesNoTrackAndTheNextStartSweepsUp) {
  const std::string audio(1 << 20, 'x');
  write_file(library / "Source" / "a.mp3", audio);
  fs::create_directories(library / "Target");
  // The single quotes carry the JSON through the shell unchanged. With exec the command takes the
  // shell's place, so the signal ends the very process being waited for; otherwise the shell could
  // turn it into an ordinary exit code.
  const std::string copy = std::string(CORVALANE_CMD_PATH) +
                           R"( copy_track_to_crate '{"sourceCrate":"Source","targetCrate":"Target","track":"a.mp3"}')";
  // 200 blocks of 512 bytes: the copy dies a tenth of the way through.
  const auto killed =
      testing::run_process({"/bin/sh", "-c", "ulimit -c 0; ulimit -f 200; exec " + copy}, home.path().string());
  ASSERT_EQ(killed.status, -1) << "killed by SIGXFSZ: " << killed.out;
  // symlink_status looks at the name itself, so even a dangling link there would count as
  // something left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(library / "Target" / "a.mp3")));
  // This proves the kill landed during the copy; with an empty folder the sweep check below would
  // pass without testing anything.
  EXPECT_EQ(entries(library / "Target").size(), 1U) << "only the hidden temporary copy";

  // This listing is the next start that does the sweeping, so it must run before the folder is
  // checked for being empty.
  EXPECT_EQ(listing(), R"([{"name":"Source","tracks":["a.mp3"]},{"name":"Target","tracks":[]}])"
                       "\n");
  EXPECT_TRUE(entries(library / "Target").empty()) << "swept at start";
  const auto retried = cmd("copy_track_to_crate", R"({"sourceCrate":"Source","targetCrate":"Target","track":"a.mp3"})");
  ASSERT_EQ(retried.status, 0) << retried.out;
  EXPECT_EQ(read_file(library / "Target" / "a.mp3"), audio);
}

// Each whole-file write is synced before its rename and its folder after, so
// a power cut leaves the old file or the new one.
TEST_F(LibraryCommands, FilesAreSyncedBeforeTheirRenameAndTheirFolderAfter) {
  write_file(library / "Source" / "a.mp3", "audio");
  write_file(library / "Source" / "b.mp3", "audio");
  fs::create_directories(library / "Target");
  const fs::path log = home.path() / "sync.log";
  // The lambda bounds the life of the three variables: they are restored once the command has
  // ended, so only that one process is traced.
  const auto result = [&] {
    const ScopedEnv preload("LD_PRELOAD", CORVALANE_SYNC_TRACE_PATH);
    const ScopedEnv trace("CORVALANE_SYNC_TRACE", log.string());
    // An instrumented build must accept a library loaded ahead of its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept and ours is appended, so "a=1" becomes
    // "a=1:verify_asan_link_order=0". The string is built before the constructor replaces the
    // variable that asan points into.
    const ScopedEnv asan_options("ASAN_OPTIONS",
                                 (asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    return cmd("copy_track_to_crate", R"({"sourceCrate":"Source","targetCrate":"Target","track":"a.mp3"})");
  }();
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  std::vector<std::string> lines;
  std::istringstream text(read_file(log));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // A line that is missing gives lines.size(), which is beyond every real index, so an absent
  // fsync fails the "less than" check below instead of passing it.
  const auto index_of = [&](const std::string& line) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
  };
  // The log is compared as exact text, so links in the temporary folder's path are resolved first.
  const fs::path target = fs::canonical(library / "Target");
  // The track, then the order file: each synced, renamed, its folder synced.
  for (const std::string name : {"a.mp3", ".corvalane-order.json"}) {
    SCOPED_TRACE(name);
    // The rename is found by its destination, since the temporary name is not known beforehand.
    const auto renamed = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with("rename ") && line.ends_with(" -> " + (target / name).string());
    });
    ASSERT_NE(renamed, lines.end()) << read_file(log);
    // Cuts out the source path; "rename " is 7 characters long. In "rename /t/x -> /t/a.mp3" the
    // arrow's leading space is at 11, so 11 - 7 = 4 characters are taken: "/t/x".
    const std::string temporary = renamed->substr(7, renamed->find(" -> ") - 7);
    EXPECT_LT(index_of("fsync " + temporary), index_of(*renamed)) << read_file(log);
    // The search for the folder's sync stops at the following rename, or at the end of the log
    // when there is none. Otherwise the sync after the order file could stand in for a missing one
    // after the track.
    const auto next_rename =
        std::find_if(renamed + 1, lines.end(), [](const auto& l) { return l.starts_with("rename "); });
    // std::find returns its end iterator when nothing matches, so equality with next_rename means
    // the folder was not synced in time.
    EXPECT_NE(std::find(renamed, next_rename, "fsync " + target.string()), next_rename) << read_file(log);
  }
}

}  // namespace
}  // namespace corvalane
