/*
 * Builds a library holding leftover temporaries, look-alike names and one open TemporaryFile, runs
 * a single sweep, and checks what went and what stayed. The sweep reaches the root, its folders,
 * hidden and reserved ones included, and a folder behind a link, but nothing a level deeper. A
 * name qualifies by a leading dot and exactly twelve letters or digits after ".tmp-".
 */
#include "library/abandoned_files.hpp"

#include "common/temporary_file.hpp"
#include "library_fixture.hpp"

namespace corvalane::library::testing {
namespace {

using AbandonedFiles = LibraryTest;

TEST_F(AbandonedFiles, TheSweepRemovesOnlyTemporariesNoWriterHolds) {
  fs::create_directory(home_ / "Elsewhere");
  fs::create_directory_symlink(home_ / "Elsewhere", root_ / "Linked");
  const fs::path abandoned[] = {
      root_ / ".corvalane-import-jobs.json.tmp-Ab3dEf6hIj9L",
      crate("Set") / ".corvalane-copy.tmp-000000000000",
      crate("Set") / ".corvalane-order.json.tmp-zzzzzzzzzzzz",
      crate("Live Crate") / ".corvalane-copy.tmp-ABCDEFGHIJKL",
      crate(".starter-downloads") / ".corvalane-copy.tmp-ABCDEFGHIJKL",
      home_ / "Elsewhere" / ".corvalane-copy.tmp-ABCDEFGHIJKL",
  };
  for (const fs::path& path : abandoned) write(path, "partial");
  // Look-alikes, and a temporary file that is being written right now.
  write(home_ / "outside.mp3", "precious");
  // The rows fail on, in order: no suffix, no leading dot, eleven characters, a "!" among twelve,
  // and a folder too deep.
  const fs::path kept[] = {
      crate("Set") / ".corvalane-order.json.tmp",
      crate("Set") / "a.mp3.tmp-ABCDEFGHIJKL",
      crate("Set") / ".a.mp3.tmp-ABCDEFGHIJK",
      crate("Set") / ".a.mp3.tmp-ABCDEFGHIJK!",
      crate("Set") / "sub" / ".corvalane-copy.tmp-ABCDEFGHIJKL",
  };
  for (const fs::path& path : kept) write(path, "keep");
  // The names of this link and the folder below fit the pattern, so only their kind protects them.
  fs::create_symlink(home_ / "outside.mp3", root_ / "Set" / ".link.tmp-ABCDEFGHIJKL");
  fs::create_directory(root_ / "Set" / ".folder.tmp-ABCDEFGHIJKL");
  TemporaryFile live;
  // live stays in scope past the sweep, so its writer is still there when the sweep runs.
  ASSERT_EQ(live.create(root_ / "Set", ".corvalane-copy", 0644), 0);

  remove_abandoned_temporaries();
  for (const fs::path& path : abandoned) EXPECT_FALSE(fs::exists(path)) << path;
  for (const fs::path& path : kept) EXPECT_EQ(read(path), "keep") << path;
  EXPECT_TRUE(fs::is_symlink(root_ / "Set" / ".link.tmp-ABCDEFGHIJKL"));
  EXPECT_EQ(read(home_ / "outside.mp3"), "precious");
  EXPECT_TRUE(fs::is_directory(root_ / "Set" / ".folder.tmp-ABCDEFGHIJKL"));
  EXPECT_TRUE(fs::exists(live.path())) << "a live write is left alone";
}

}  // namespace
}  // namespace corvalane::library::testing
