// Imports cut short by a kill: the next start finishes them or undoes exactly
// what they wrote.
#include "folder_import/interrupted_imports.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "folder_fixture.hpp"
#include "folder_import/import_journal.hpp"
#include "library/order_file.hpp"

namespace corvalane::folder_import::testing {
namespace {

using Names = std::set<std::string>;

class InterruptedImportsTest : public FolderImportTest {
 protected:
  static ino_t inode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
  }
  // What a killed import leaves: its files in the crate and its journal,
  // no longer held by anyone.
  static void abandon_journal(const fs::path& folder, bool new_crate, const std::vector<std::string>& placed,
                              bool copied_all) {
    auto journal = ImportJournal::begin(folder, new_crate);
    ASSERT_TRUE(journal.ok()) << journal.error();
    for (const auto& name : placed) {
      if (!fs::exists(folder / name)) corvalane::testing::write_file(folder / name, "copy of " + name);
      ASSERT_EQ(journal->placing(name, inode_of(folder / name)), 0);
    }
    if (copied_all) {
      ASSERT_EQ(journal->copied_all(), 0);
    }
  }
  static std::size_t journals_in(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& name : entries(folder)) count += is_journal_name(name) ? 1 : 0;
    return count;
  }
};

TEST_F(InterruptedImportsTest, EachImportIsFinishedOrUndoneAndSaysSo) {
  // A new crate cut short: it goes, with nothing else in it.
  const fs::path techno = crate("Techno");
  abandon_journal(techno, true, {"a.mp3", "b.mp3", "c.mp3"}, false);
  // A new crate cut short after a track was moved into it: only the copies go.
  const fs::path house = crate("House");
  corvalane::testing::write_file(house / "Precious.mp3", "mine");
  abandon_journal(house, true, {"a.mp3", "b.mp3"}, false);
  // Adding to a crate, cut short: the crate is as it was, order included.
  const fs::path warmup = crate("Warmup");
  corvalane::testing::write_file(warmup / "old.mp3", "old");
  ASSERT_TRUE(library::write_order_file(warmup, {"old.mp3"}).ok());
  abandon_journal(warmup, false, {"new1.mp3", "new2.mp3"}, false);
  // Every file in, the order not yet written: finished.
  const fs::path deep = crate("Deep");
  corvalane::testing::write_file(deep / "old.mp3", "old");
  ASSERT_TRUE(library::write_order_file(deep, {"old.mp3"}).ok());
  abandon_journal(deep, false, {"z.mp3", "y.mp3"}, true);
  // A name the import noted, then found taken by someone else's file.
  const fs::path disco = crate("Disco");
  corvalane::testing::write_file(disco / "theirs.mp3", "theirs");
  {
    auto journal = ImportJournal::begin(disco, false);
    ASSERT_TRUE(journal.ok());
    ASSERT_EQ(journal->placing("theirs.mp3", inode_of(disco / "theirs.mp3") + 1), 0);
  }

  const auto notes = recover_interrupted_imports(root_);

  EXPECT_FALSE(fs::exists(techno));
  EXPECT_EQ(entries(house), Names{"Precious.mp3"});
  EXPECT_EQ(entries(warmup), (Names{".corvalane-order.json", "old.mp3"}));
  EXPECT_EQ(read(warmup / ".corvalane-order.json"), "[\n  \"old.mp3\"\n]");
  EXPECT_EQ(entries(deep), (Names{".corvalane-order.json", "old.mp3", "y.mp3", "z.mp3"}));
  EXPECT_EQ(read(deep / ".corvalane-order.json"), "[\n  \"old.mp3\",\n  \"z.mp3\",\n  \"y.mp3\"\n]");
  EXPECT_EQ(entries(disco), Names{"theirs.mp3"});
  EXPECT_EQ(entries(root_), (Names{"Deep", "Disco", "House", "Warmup"})) << "no hidden folder left";
  const Names said(notes.begin(), notes.end());
  EXPECT_EQ(said, (Names{
                      "undid the import cut short in crate \"Techno\": removed the 3 tracks it had copied, and the "
                      "crate it had made",
                      "undid the import cut short in crate \"House\": removed the 2 tracks it had copied",
                      "undid the import cut short in crate \"Warmup\": removed the 2 tracks it had copied",
                      "finished the import cut short in crate \"Deep\": its 2 tracks are in the crate's order",
                      "undid the import cut short in crate \"Disco\": removed the 0 tracks it had copied",
                  }));
  EXPECT_TRUE(recover_interrupted_imports(root_).empty()) << "nothing is done twice";
}

// Another console on the same library may be importing right now.
TEST_F(InterruptedImportsTest, AnImportStillRunningIsLeftAlone) {
  const fs::path techno = crate("Techno");
  corvalane::testing::write_file(techno / "a.mp3", "a");
  auto live = ImportJournal::begin(techno, true);
  ASSERT_TRUE(live.ok());
  ASSERT_EQ(live->placing("a.mp3", inode_of(techno / "a.mp3")), 0);
  EXPECT_TRUE(recover_interrupted_imports(root_).empty());
  EXPECT_EQ(entries(techno).size(), 2u);
  live->end();
}

// The whole import killed at its third file, as the console would be.
TEST_F(InterruptedImportsTest, AnImportKilledMidWayLeavesNoCrateThatLooksComplete) {
  for (int i = 0; i < 6; ++i) source("Techno/" + std::to_string(i) + ".mp3", 1000);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ImportEnvironment environment;
    environment.clock = [tick = std::chrono::steady_clock::time_point{}]() mutable {
      return tick += std::chrono::seconds(1);
    };
    (void)new_crate_from_folder((sources_ / "Techno").string(), root_, "folder-killed",
                                [](const ImportProgress& record) {
                                  if (record.received == 3000) ::raise(SIGKILL);
                                },
                                environment);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(journals_in(root_ / "Techno"), 1u);
  EXPECT_FALSE(fs::exists(root_ / "Techno" / ".corvalane-order.json"));

  const auto notes = recover_interrupted_imports(root_);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "undid the import cut short in crate \"Techno\": removed the 3 tracks it had copied, and the crate it "
            "had made");
  EXPECT_EQ(entries(root_), Names{});
}

}  // namespace
}  // namespace corvalane::folder_import::testing
