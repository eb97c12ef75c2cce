/*
 * Drives listing, creating, renaming and deleting crates against real folders under a temporary
 * root, and checks the returned value or exact error text together with the state left on disk.
 * Two of the refusal tests compare a snapshot of paths from before and after, which catches a call
 * that fails but still adds or removes something. Crate names are read back through the listing,
 * so those checks lean on its filter and sort as well. The permission test runs the listing in an
 * unprivileged child process when the tests run as root.
 */
#include "library/crates.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include "library/order_file.hpp"
#include "library_fixture.hpp"

namespace corvalane::library::testing {
namespace {

using Names = std::vector<std::string>;

class CratesTest : public LibraryTest {
 protected:
  // A failed listing is recorded as a test failure and becomes an empty vector, so callers never
  // dereference an error.
  std::vector<CrateInfo> listed() {
    auto crates = list_crates();
    EXPECT_TRUE(crates.ok()) << crates.error();
    return crates.ok() ? *crates : std::vector<CrateInfo>{};
  }
  Names crate_names() {
    Names names;
    for (const auto& crate : listed()) names.push_back(crate.name);
    return names;
  }
};

// Runs list_crates where permissions bind: as "nobody" in a child when we are
// root, who may read any folder. Returns the error text, or "" on success.
std::string list_crates_error_without_privileges() {
  if (::geteuid() != 0) {
    auto crates = list_crates();
    return crates.ok() ? "" : crates.error();
  }
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  // Dropping root cannot be undone, so it happens in a fork and the test process keeps its own
  // privileges. The child has its own copy of memory, hence the pipe to carry the text back.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // Stays in place unless both drops succeed, so a failed drop reaches the test as a wrong error
    // text and not as a pass.
    std::string answer = "could not drop privileges";
    // The group must change first: once setuid has given up root, setgid would no longer be
    // permitted.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      auto crates = list_crates();
      answer = crates.ok() ? "" : crates.error();
    }
    (void)!::write(pipe_ends[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[256];
  // Read returns 0 only when no write end is open. The parent has just closed its own and the
  // child's closes as it exits; without the parent's close this loop would wait forever.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  ::close(pipe_ends[0]);
  ::waitpid(child, nullptr, 0);
  return answer;
}

// Byte order puts capitals before small letters: "A" is 0x41, "L" is 0x4c and "a" is 0x61, so
// Alpha and Linked precede alpha. A link to a folder counts as a crate, while a dangling link is
// skipped.
TEST_F(CratesTest, ListingSkipsReservedHiddenAndNonFolderEntriesAndSortsByteWise) {
  EXPECT_TRUE(listed().empty());
  crate("Live Crate");
  crate("Online Cache");
  crate(".starter-downloads");
  crate("live crate");  // the reserved names are exact
  write(root_ / ".corvalane-import-jobs.json", "[]");
  write(root_ / "plain.mp3", "x");
  crate("beta");
  crate("alpha");
  crate("Alpha");
  fs::create_directory(home_ / "Elsewhere");
  fs::create_directory_symlink(home_ / "Elsewhere", root_ / "Linked");
  fs::create_directory_symlink(home_ / "Missing", root_ / "Dangling");
  EXPECT_EQ(crate_names(), (Names{"Alpha", "Linked", "alpha", "beta", "live crate"}));
}

TEST_F(CratesTest, TracksAreListedInCrateOrderAndBadUtf8IsShownReplaced) {
  const fs::path set = crate("Set");
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "\xff.wav", "cover.jpg"}) write(set / name, "x");
  fs::create_directory(set / "old.mp3");
  write(set / kOrderFileName, R"(["c.mp3", "a.mp3"])");
  crate("Empty");
  crate("Bad\xfe");

  // The crates sort as Bad, Empty, Set, so index 2 is the one with tracks. Its order file names c
  // and a; b and the bad-byte name are unlisted and follow in byte order. The jpg and the folder
  // called old.mp3 are left out.
  const auto crates = listed();
  ASSERT_EQ(crates.size(), 3u);
  EXPECT_EQ(crates[0].name, "Bad\ufffd");
  EXPECT_EQ(crates[1].name, "Empty");
  EXPECT_TRUE(crates[1].tracks.empty());
  EXPECT_EQ(crates[2].tracks, (Names{"c.mp3", "a.mp3", "b.mp3", "\ufffd.wav"}));
  EXPECT_EQ(json_text(to_json(crates[2])), R"({"name":"Set","tracks":["c.mp3","a.mp3","b.mp3","�.wav"]})");
}

TEST_F(CratesTest, UnreadableCrateFolderFailsTheWholeListing) {
  // The child must be able to pass through home. Otherwise a parent folder would give the same
  // error text and the test would pass without reaching Locked.
  ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);  // mkdtemp made it private
  crate("Fine");
  const fs::path locked = crate("Locked");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(list_crates_error_without_privileges(), "Permission denied (os error 13)");
}

// An absent live folder gives an empty list, not an error. A track name that is not UTF-8 is left
// out here, whereas the crate listing shows it with a replacement character.
TEST_F(CratesTest, LiveCrateHasItsOwnListing) {
  auto none = list_live_tracks();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());

  const fs::path live = crate("Live Crate");
  for (const char* name : {"a.mp3", "b.mp3", "\xff.mp3", "notes.txt"}) write(live / name, "x");
  write(live / kOrderFileName, R"(["b.mp3"])");
  auto tracks = list_live_tracks();
  ASSERT_TRUE(tracks.ok()) << tracks.error();
  EXPECT_EQ(*tracks, (Names{"b.mp3", "a.mp3"}));
}

TEST_F(CratesTest, CreateTrimsAcceptsAnExistingFolderAndRefusesAFile) {
  auto created = create_crate("  Techno  ");
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(*created, "Techno");
  EXPECT_TRUE(fs::is_directory(root_ / "Techno"));
  write(root_ / "Techno" / "a.mp3", "x");

  // Creating a crate that exists succeeds and keeps its contents; only something that is not a
  // folder in its place makes the call fail.
  auto again = create_crate("Techno");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(fs::exists(root_ / "Techno" / "a.mp3"));

  write(root_ / "Plain", "x");
  auto file = create_crate("Plain");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "File exists (os error 17)");
}

TEST_F(CratesTest, HostileNamesChangeNothingOutsideOrInsideTheRoot) {
  // Keep exists, so a refused rename below can only be due to the new name.
  crate("Keep");
  write(home_ / "Music" / "mine.mp3", "precious");
  const auto before = snapshot();
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL: "..\0"s is three bytes long, while a plain C string would
  // end after the two dots.
  for (const std::string& name : {".."s, "..\0"s, " ..\0 "s, "a/b"s, "../Escape"s, "Keep/.."s, ""s}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    auto created = create_crate(name);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), "Invalid crate or track name");
    const auto deleted = delete_crate(name);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), "Invalid crate or track name");
    auto renamed = rename_crate("Keep", name);
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error(), "Invalid crate or track name");
  }
  EXPECT_EQ(snapshot(), before);
}

// Create and rename both take a new name and must refuse it with the same text. Trimming comes
// before the reserved and hidden checks, so "  Live Crate " and " .starter-downloads" gain nothing
// from their spaces.
TEST_F(CratesTest, NewNamesRefuseReservedHiddenAndControlNamesAndChangeNothing) {
  write(crate("Keep") / "a.mp3", "a");
  const auto before = snapshot();
  const std::string reserved = "\"Live Crate\" and \"Online Cache\" are reserved names";
  const std::string hidden = "A crate name cannot begin with \".\"";
  const std::pair<std::string, std::string> rows[] = {
      {"Live Crate", reserved},
      {"Online Cache", reserved},
      {"  Live Crate ", reserved},
      {".hidden", hidden},
      {".corvalane-import-jobs.json", hidden},
      {" .starter-downloads", hidden},
      {"Two\nLines", "Invalid crate or track name"},
      {"Bell\x07", "Invalid crate or track name"},
      {"Esc\x1b[2J", "Invalid crate or track name"},
      {"Del\x7f", "Invalid crate or track name"},
      // Names that show as nothing: zero-width and format characters.
      {"\u200B", "Invalid crate or track name"},
      {"\uFEFF", "Invalid crate or track name"},
      {" \u200B\u200C\u200D\u2060 ", "Invalid crate or track name"},
      {"\u200B \u00AD\u034F", "Invalid crate or track name"},
      {"\u202E\u2066\uFE0F", "Invalid crate or track name"},
      {"\U000E0041\u3164", "Invalid crate or track name"},
  };
  for (const auto& [name, text] : rows) {
    SCOPED_TRACE(::testing::PrintToString(name));
    auto created = create_crate(name);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), text);
    auto renamed = rename_crate("Keep", name);
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error(), text);
  }
  EXPECT_EQ(snapshot(), before);
  // Near misses are ordinary names.
  for (const char* name : {"live crate", "Live Crate 2", "Set.2", "Caf\u00e9", "\u200BX"}) {
    // An invisible character is accepted beside a visible one and stays in the name, as the last
    // entry of the listing below shows.
    auto created = create_crate(name);
    ASSERT_TRUE(created.ok()) << name << ": " << created.error();
  }
  EXPECT_EQ(crate_names(), (Names{"Caf\u00e9", "Keep", "Live Crate 2", "Set.2", "live crate", "\u200BX"}));
}

// Names of existing crates are not trimmed, unlike new ones. If they were, deleting "House " would
// take House and its track.
TEST_F(CratesTest, ExistingCratesAreNamedExactly) {
  write(crate("House") / "a.mp3", "a");
  write(crate("House ") / "b.mp3", "b");
  crate("Live Crate ");  // not reserved: the comparison is exact
  ASSERT_TRUE(delete_crate("House ").ok());
  EXPECT_TRUE(fs::exists(root_ / "House" / "a.mp3"));
  EXPECT_FALSE(fs::exists(root_ / "House "));
  ASSERT_TRUE(delete_crate("Live Crate ").ok());
  // None of these folders exists by now, but House does, so a lookup that trimmed "House " would
  // wrongly find it.
  for (const char* name : {"House ", " House", "Live Crate "}) {
    const auto deleted = delete_crate(name);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), "Crate not found") << name;
    auto renamed = rename_crate(name, "Other");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error(), "Crate not found") << name;
  }
  EXPECT_EQ(crate_names(), Names{"House"});
}

TEST_F(CratesTest, RenameMovesTheFolderWithItsOrderFile) {
  write(crate("Old") / kOrderFileName, "[]");
  // Only the new name is trimmed; the order file comes along because it lives inside the folder.
  auto renamed = rename_crate("Old", " New ");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(*renamed, "New");
  EXPECT_FALSE(fs::exists(root_ / "Old"));
  EXPECT_EQ(read(root_ / "New" / kOrderFileName), "[]");

  auto missing = rename_crate("Old", "Other");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Crate not found");
}

// Crate A is renamed onto itself, another crate, a file and a dangling link, and the answer is the
// same each time. Renaming a crate to its own name is therefore an error and not a silent success.
TEST_F(CratesTest, RenameNeverReplacesAnything) {
  write(crate("A") / "a.mp3", "a");
  write(crate("B") / "b.mp3", "b");
  write(root_ / "File", "f");
  fs::create_symlink(home_ / "nowhere", root_ / "Dangling");
  // The dangling link passes the existence check; the rename itself must refuse.
  for (const char* target : {"A", "B", "File", "Dangling"}) {
    auto renamed = rename_crate("A", target);
    ASSERT_FALSE(renamed.ok()) << target;
    EXPECT_EQ(renamed.error(), "A crate with that name already exists") << target;
  }
  EXPECT_EQ(read(root_ / "A" / "a.mp3"), "a");
  EXPECT_EQ(read(root_ / "B" / "b.mp3"), "b");
  EXPECT_EQ(read(root_ / "File"), "f");
  EXPECT_TRUE(fs::is_symlink(root_ / "Dangling"));
}

// Neither reserved folder exists in this test, so the refusal rests on the name alone and takes
// precedence over "Crate not found".
TEST_F(CratesTest, DeleteRefusesReservedNamesAndRemovesOnlyTheLinkOfALinkedCrate) {
  for (const char* name : {"Live Crate", "Online Cache"}) {
    const auto refused = delete_crate(name);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "This crate cannot be deleted") << name;
  }
  const auto missing = delete_crate("Nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Crate not found");

  const fs::path full = crate("Full");
  write(full / "a.mp3", "a");
  fs::create_directory(full / "inner");
  ASSERT_TRUE(delete_crate("Full").ok());
  EXPECT_FALSE(fs::exists(full));

  fs::create_directory(home_ / "Elsewhere");
  write(home_ / "Elsewhere" / "keep.mp3", "k");
  fs::create_directory_symlink(home_ / "Elsewhere", root_ / "Linked");
  ASSERT_TRUE(delete_crate("Linked").ok());
  // symlink_status looks at the link itself. A plain exists follows it, and would also say false
  // for a link left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "Linked")));
  EXPECT_EQ(read(home_ / "Elsewhere" / "keep.mp3"), "k");
}

}  // namespace
}  // namespace corvalane::library::testing
