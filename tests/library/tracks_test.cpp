/*
 * Drives delete, rename, reorder and read for the tracks of a crate, and checks the files, the
 * order file and the crate listing afterwards. Delete and rename leave the order file's bytes
 * alone, so stale names are settled when the listing is built: absent ones drop out and new ones
 * go to the end. Reorder rewrites the order file, but only for a list that matches the tracks
 * present. Existing tracks are found by exact name, while a new name is trimmed and checked first.
 */
#include "library/tracks.hpp"

#include <sys/stat.h>

#include "library/crates.hpp"
#include "library/order_file.hpp"
#include "library_fixture.hpp"

namespace corvalane::library::testing {
namespace {

using Names = std::vector<std::string>;

class TracksTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    set_ = crate("Set");
  }
  Names listed_tracks() {
    auto crates = list_crates();
    EXPECT_TRUE(crates.ok()) << crates.error();
    // Takes the first crate of the sorted listing, which is Set only while no crate with an
    // earlier name exists. A failed or empty listing gives no tracks.
    return crates.ok() && !crates->empty() ? crates->front().tracks : Names{};
  }
  fs::path set_;
};

TEST_F(TracksTest, DeleteRemovesOnlyAudioFilesAndLeavesTheOrderFileAlone) {
  write(set_ / "a.mp3", "a");
  write(set_ / "b.mp3", "b");
  write(set_ / "notes.txt", "n");
  write(set_ / kOrderFileName, R"(["b.mp3", "a.mp3"])");

  ASSERT_TRUE(delete_track("Set", "b.mp3").ok());
  EXPECT_FALSE(fs::exists(set_ / "b.mp3"));
  EXPECT_EQ(read(set_ / kOrderFileName), R"(["b.mp3", "a.mp3"])");
  EXPECT_EQ(listed_tracks(), (Names{"a.mp3"}));

  // The file exists but is not audio, and the answer is the same as for a missing track, so delete
  // cannot be used on other files in the folder.
  const auto text = delete_track("Set", "notes.txt");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "Track not found");
  EXPECT_TRUE(fs::exists(set_ / "notes.txt"));

  const auto missing = delete_track("Set", "x.mp3");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Track not found");
}

TEST_F(TracksTest, RenameKeepsTracksAudio) {
  // The old extension is added unless the wanted name already ends in an audio one: "Opening.wav"
  // stays as it is, while "Mix 1.5" and "notes.txt" gain .mp3. Only the name changes, so
  // Opening.wav still holds the same bytes. A leading dot is allowed here, unlike in a new crate's
  // name.
  const std::pair<std::string, std::string> rows[] = {
      {"Opening", "Opening.mp3"},     {"Opening.wav", "Opening.wav"},       {"Mix 1.5", "Mix 1.5.mp3"},
      {"notes.txt", "notes.txt.mp3"}, {"  Spaced Out  ", "Spaced Out.mp3"}, {".hidden", ".hidden.mp3"},
  };
  for (const auto& [wanted, final_name] : rows) {
    SCOPED_TRACE(wanted);
    // Each row renames Intro.mp3 away, so the next one needs it written afresh.
    write(set_ / "Intro.mp3", "intro");
    auto renamed = rename_track("Set", "Intro.mp3", wanted);
    ASSERT_TRUE(renamed.ok()) << renamed.error();
    EXPECT_EQ(*renamed, final_name);
    EXPECT_EQ(read(set_ / final_name), "intro");
    EXPECT_FALSE(fs::exists(set_ / "Intro.mp3"));
  }
  write(set_ / "Loud.MP3", "x");
  auto upper = rename_track("Set", "Loud.MP3", "Quiet");
  ASSERT_TRUE(upper.ok()) << upper.error();
  EXPECT_EQ(*upper, "Quiet.MP3") << "the old extension keeps its letter case";

  write(set_ / "cover.jpg", "c");
  auto not_audio = rename_track("Set", "cover.jpg", "front.mp3");
  ASSERT_FALSE(not_audio.ok());
  EXPECT_EQ(not_audio.error(), "Track not found");
}

TEST_F(TracksTest, TracksAreNamedExactly) {
  write(set_ / "a.mp3", "a");
  write(set_ / " a.mp3", "spaced");
  // Both files exist at this point, so a lookup that trimmed would delete a.mp3 and leave the
  // spaced one.
  ASSERT_TRUE(delete_track("Set", " a.mp3").ok());
  EXPECT_EQ(listed_tracks(), Names{"a.mp3"});
  for (const char* name : {" a.mp3", "a.mp3 ", "\ta.mp3"}) {
    const auto deleted = delete_track("Set", name);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), "Track not found") << name;
    auto renamed = rename_track("Set", name, "b");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error(), "Track not found") << name;
    EXPECT_FALSE(read_track("Set", name).ok()) << "never the bytes of a.mp3";
  }
  EXPECT_EQ(read(set_ / "a.mp3"), "a");
}

TEST_F(TracksTest, RenameRefusesControlAndInvisibleNewNames) {
  write(set_ / "a.mp3", "a");
  // The invisible names must be judged without the extension that a rename adds, since ".mp3"
  // alone would give them something visible.
  for (const char* wanted : {"Two\nLines", "Bell\x07.mp3", "Del\x7f", "\u200B", "\uFEFF\u2060"}) {
    auto renamed = rename_track("Set", "a.mp3", wanted);
    ASSERT_FALSE(renamed.ok()) << wanted;
    EXPECT_EQ(renamed.error(), "Invalid crate or track name");
  }
  EXPECT_EQ(listed_tracks(), Names{"a.mp3"});
}

TEST_F(TracksTest, RenamedTrackMovesToTheByteWiseTail) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) write(set_ / name, name);
  write(set_ / kOrderFileName, R"(["c.mp3", "b.mp3", "a.mp3"])");
  ASSERT_TRUE(rename_track("Set", "c.mp3", "0 first").ok());
  // By bytes "0 first.mp3" comes before a.mp3, yet it is last because listed names go ahead of
  // unlisted ones. The entry for c.mp3 stays in the order file and matches nothing.
  EXPECT_EQ(listed_tracks(), (Names{"b.mp3", "a.mp3", "0 first.mp3"}));
  EXPECT_EQ(read(set_ / kOrderFileName), R"(["c.mp3", "b.mp3", "a.mp3"])");
}

TEST_F(TracksTest, RenameNeverReplacesAnything) {
  write(set_ / "a.mp3", "a");
  write(set_ / "b.mp3", "b");
  fs::create_symlink(home_ / "nowhere.mp3", set_ / "dangling.mp3");
  // "dangling" passes the existence check; the rename itself must refuse it.
  for (const char* wanted : {"a.mp3", "b.mp3", "b", "dangling.mp3"}) {
    auto renamed = rename_track("Set", "a.mp3", wanted);
    ASSERT_FALSE(renamed.ok()) << wanted;
    EXPECT_EQ(renamed.error(), "A track with that name already exists") << wanted;
  }
  EXPECT_EQ(read(set_ / "a.mp3"), "a");
  EXPECT_EQ(read(set_ / "b.mp3"), "b");
  EXPECT_TRUE(fs::is_symlink(set_ / "dangling.mp3"));
}

TEST_F(TracksTest, ReorderWritesTheListExactlyAsGiven) {
  write(set_ / "a.mp3", "a");
  write(set_ / "b.mp3", "b");
  ASSERT_TRUE(reorder_tracks("Set", {"b.mp3", "a.mp3"}).ok());
  EXPECT_EQ(read(set_ / kOrderFileName), "[\n  \"b.mp3\",\n  \"a.mp3\"\n]");
  EXPECT_EQ(listed_tracks(), (Names{"b.mp3", "a.mp3"}));

  const fs::path utf8 = crate("\u00c9t\u00e9");
  write(utf8 / "\u00e9t\u00e9.flac", "e");
  ASSERT_TRUE(reorder_tracks("\u00c9t\u00e9", {"\u00e9t\u00e9.flac"}).ok());
  EXPECT_EQ(read(utf8 / kOrderFileName), "[\n  \"\u00e9t\u00e9.flac\"\n]");

  // A crate without tracks matches an empty list, so the call succeeds and writes an empty array.
  const fs::path empty = crate("Empty");
  ASSERT_TRUE(reorder_tracks("Empty", {}).ok());
  EXPECT_EQ(read(empty / kOrderFileName), "[]");
}

TEST_F(TracksTest, ReorderRefusesAListThatIsNotTheCratesTracks) {
  write(set_ / "a.mp3", "a");
  write(set_ / "b.mp3", "b");
  write(set_ / "notes.txt", "n");
  write(set_ / kOrderFileName, "[]");
  // The rows are a track left out, one too many, a file that is not audio, a wrong letter case and
  // a leading space. The last three have the right number of names, so comparing counts would not
  // be enough.
  const Names rows[] = {
      {"a.mp3"}, {"a.mp3", "b.mp3", "c.mp3"}, {"a.mp3", "notes.txt"}, {"a.mp3", "B.mp3"}, {"a.mp3", " b.mp3"},
  };
  for (const Names& row : rows) {
    const auto refused = reorder_tracks("Set", row);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Track order no longer matches this crate");
  }
  EXPECT_EQ(read(set_ / kOrderFileName), "[]");

  // An empty list would suit a crate without tracks, so this error has to come from the missing
  // folder and not from the comparison.
  const auto missing = reorder_tracks("Nope", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Crate not found");
}

TEST_F(TracksTest, ReadReturnsBytesOfRegularAudioFilesOnly) {
  // The explicit length keeps what follows the embedded NUL; without it the string would stop
  // after "ID3" and the test would not cover binary data.
  const std::string bytes("ID3\0\x01\xff", 6);
  write(set_ / "a.mp3", bytes);
  auto read_back = read_track("Set", "a.mp3");
  ASSERT_TRUE(read_back.ok()) << read_back.error();
  EXPECT_EQ(*read_back, bytes);

  write(set_ / "cover.jpg", "c");
  // The extension decides this error, and the file's presence does not help it.
  auto cover = read_track("Set", "cover.jpg");
  ASSERT_FALSE(cover.ok());
  EXPECT_EQ(cover.error(), "Unsupported audio file");

  // A FIFO would block a plain read forever; a folder is no track either.
  ASSERT_EQ(::mkfifo((set_ / "x.mp3").c_str(), 0644), 0);
  fs::create_directory(set_ / "old.mp3");
  for (const char* name : {"x.mp3", "old.mp3"}) {
    auto odd = read_track("Set", name);
    ASSERT_FALSE(odd.ok()) << name;
    EXPECT_EQ(odd.error(), "Track not found") << name;
  }

  // An absent file gives the system's own text here, whereas delete and rename answer "Track not
  // found" for a missing track.
  auto missing = read_track("Set", "gone.mp3");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvalane::library::testing
