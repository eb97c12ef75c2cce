/*
 * Each test lays out real files in two crate folders, calls transfer_track, then checks both the
 * returned text and what is left on disk. The refusal tests run copy and move over the same files,
 * which works only because a refused transfer must change nothing. The successful cases also
 * compare the order files, since a transfer has to keep those in step with the folders.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "library/order_file.hpp"
#include "library/tracks.hpp"
#include "library_fixture.hpp"

namespace corvalane::library::testing {
namespace {

class TransferTest : public LibraryTest {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so the base fixture is prepared only because of
    // this call.
    LibraryTest::SetUp();
    source_ = crate("Source");
    target_ = crate("Target");
  }
  // Gives the raw text, so comparisons cover spacing and line breaks as well as the order of
  // names.
  std::string order_of(const fs::path& folder) { return read(folder / kOrderFileName); }
  fs::path source_;
  fs::path target_;
};

TEST_F(TransferTest, RefusalsComeInOrder) {
  write(source_ / "a.mp3", "a");
  // This file does exist, so its "Track not found" row shows that being present in the crate is
  // not enough to count as a track.
  write(source_ / "notes.txt", "n");
  const std::tuple<std::string, std::string, std::string, std::string> rows[] = {
      {"Source", "Source", "a.mp3", "Choose a different destination crate"},
      {"Source", "Nope", "a.mp3", "Source or destination crate not found"},
      {"Nope", "Target", "a.mp3", "Source or destination crate not found"},
      {"Source", "Target", "notes.txt", "Track not found"},
      {"Source", "Target", "../a.mp3", "Invalid crate or track name"},
  };
  for (const auto& [from, to, track, text] : rows) {
    for (Transfer how : {Transfer::copy, Transfer::move}) {
      auto result = transfer_track(from, to, track, how);
      ASSERT_FALSE(result.ok()) << from << " " << to << " " << track;
      EXPECT_EQ(result.error(), text);
    }
  }
  // A default-constructed directory_iterator is the end iterator, so equality means the folder has
  // no entries.
  EXPECT_EQ(fs::directory_iterator(target_), fs::directory_iterator());
}

TEST_F(TransferTest, NeverIntoAFolderTheListingHides) {
  write(source_ / "a.mp3", "a");
  const std::string reserved = "\"Live Crate\" and \"Online Cache\" are reserved names";
  const std::string hidden = "A crate name cannot begin with \".\"";
  const std::pair<std::string, std::string> rows[] = {
      {"Live Crate", reserved},
      {"Online Cache", reserved},
      {".hidden", hidden},
      {".starter-downloads", hidden},
  };
  for (const auto& [target, text] : rows) {
    // The folder exists before the call, so the refusal comes from its name and not from a missing
    // crate.
    crate(target);
    for (Transfer how : {Transfer::copy, Transfer::move}) {
      auto result = transfer_track("Source", target, "a.mp3", how);
      ASSERT_FALSE(result.ok()) << target;
      EXPECT_EQ(result.error(), text) << target;
    }
    EXPECT_EQ(fs::directory_iterator(root_ / target), fs::directory_iterator()) << target;
  }
  EXPECT_EQ(read(source_ / "a.mp3"), "a");
}

TEST_F(TransferTest, CopyKeepsContentAndPermissionsAndGoesLastInTheTarget) {
  write(source_ / "a.mp3", "audio");
  // 0640 differs from the 0644 a new file gets under the common umask 022, so finding it on the
  // copy shows that the mode was carried over.
  ASSERT_EQ(::chmod((source_ / "a.mp3").c_str(), 0640), 0);
  write(source_ / kOrderFileName, R"(["a.mp3"])");
  write(target_ / "b.mp3", "b");
  write(target_ / "c.mp3", "c");
  // The target's order already names a.mp3, between the other two, although no such file is there.
  // The old entry must be dropped and the name put at the end: c, a, b becomes c, b, a.
  write(target_ / kOrderFileName, R"(["c.mp3", "a.mp3", "b.mp3"])");

  auto copied = transfer_track("Source", "Target", "a.mp3", Transfer::copy);
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(*copied, "a.mp3");
  EXPECT_EQ(read(target_ / "a.mp3"), "audio");
  EXPECT_EQ(fs::status(target_ / "a.mp3").permissions(), fs::perms(0640));
  EXPECT_EQ(read(source_ / "a.mp3"), "audio");
  EXPECT_EQ(order_of(target_), "[\n  \"c.mp3\",\n  \"b.mp3\",\n  \"a.mp3\"\n]");
  // Still on one line, as written above: a copy does not rewrite the source's order, not even its
  // layout.
  EXPECT_EQ(order_of(source_), R"(["a.mp3"])");
}

TEST_F(TransferTest, MoveRewritesBothOrders) {
  // Each file holds its own name, so its content later tells which track arrived.
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) write(source_ / name, name);
  write(source_ / kOrderFileName, R"(["b.mp3", "c.mp3", "a.mp3"])");
  // No order file here: the move has to create one that lists the track already present before the
  // new one.
  write(target_ / "z.mp3", "z");

  auto moved = transfer_track("Source", "Target", "b.mp3", Transfer::move);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_FALSE(fs::exists(source_ / "b.mp3"));
  EXPECT_EQ(read(target_ / "b.mp3"), "b.mp3");
  EXPECT_EQ(order_of(source_), "[\n  \"c.mp3\",\n  \"a.mp3\"\n]");
  EXPECT_EQ(order_of(target_), "[\n  \"z.mp3\",\n  \"b.mp3\"\n]");
}

TEST_F(TransferTest, NeverOverwritesOrWritesThroughALinkInTheTarget) {
  write(source_ / "a.mp3", "new");
  write(source_ / "b.mp3", "new");
  write(target_ / "a.mp3", "old");
  // A dangling link passes the existence check; following it would create a
  // file outside the library.
  fs::create_symlink(home_ / "outside.mp3", target_ / "b.mp3");
  for (const char* track : {"a.mp3", "b.mp3"}) {
    for (Transfer how : {Transfer::copy, Transfer::move}) {
      auto result = transfer_track("Source", "Target", track, how);
      ASSERT_FALSE(result.ok()) << track;
      EXPECT_EQ(result.error(), "That track already exists in the destination crate") << track;
    }
  }
  EXPECT_EQ(read(target_ / "a.mp3"), "old");
  // is_symlink looks at the link itself, while exists follows links, so the two checks together
  // show that the link stayed and nothing was created at its far end.
  EXPECT_TRUE(fs::is_symlink(target_ / "b.mp3"));
  EXPECT_FALSE(fs::exists(home_ / "outside.mp3"));
  EXPECT_EQ(read(source_ / "a.mp3"), "new");
  EXPECT_EQ(read(source_ / "b.mp3"), "new");
  EXPECT_FALSE(fs::exists(target_ / kOrderFileName));
}

TEST_F(TransferTest, FailedCopyLeavesNothingBehind) {
  write(source_ / "big.mp3", std::string(1 << 16, 'x'));
  // A file size limit makes the write fail part way, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit drops, because a process without privileges could not raise a lowered hard
  // limit again. The track has 65,536 bytes, so the write gets through 4,096 and then fails.
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto copied = transfer_track("Source", "Target", "big.mp3", Transfer::copy);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  // Checked only after the limit and the handler are back: a failed ASSERT leaves the test at
  // once, and both settings apply to the whole process.
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), "File too large (os error 27)");
  EXPECT_TRUE(fs::is_empty(target_)) << "neither the track nor its temporary copy";
}

TEST_F(TransferTest, ATrackWhoseNameHasAControlCharacterIsNotCopied) {
  write(source_ / "Two\nLines.mp3", "a");
  for (Transfer how : {Transfer::copy, Transfer::move}) {
    auto result = transfer_track("Source", "Target", "Two\nLines.mp3", how);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Invalid crate or track name");
  }
  EXPECT_TRUE(fs::is_empty(target_));
  EXPECT_EQ(read(source_ / "Two\nLines.mp3"), "a");
}

TEST_F(TransferTest, FifoSourceIsRefusedWithoutBlocking) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo((source_ / "x.mp3").c_str(), 0644), 0);
  auto copied = transfer_track("Source", "Target", "x.mp3", Transfer::copy);
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), "Invalid argument (os error 22)");
  // symlink_status does not follow links, so even a dangling link left under this name would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target_ / "x.mp3")));
}

TEST_F(TransferTest, UnwritableTargetOrderUndoesTheTransfer) {
  write(source_ / "a.mp3", "a");
  write(source_ / kOrderFileName, R"(["a.mp3"])");
  // A folder cannot be renamed over: the order file cannot be replaced.
  fs::create_directory(target_ / kOrderFileName);
  // The second round starts from what the first left, so the copy must be undone completely before
  // the move is tried.
  for (Transfer how : {Transfer::copy, Transfer::move}) {
    auto result = transfer_track("Source", "Target", "a.mp3", how);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(target_ / "a.mp3"));
    EXPECT_EQ(read(source_ / "a.mp3"), "a");
    EXPECT_EQ(order_of(source_), R"(["a.mp3"])");
    // The one entry is the folder standing in for the order file.
    EXPECT_EQ(std::distance(fs::directory_iterator(target_), fs::directory_iterator()), 1) << "no temporary left";
  }
}

TEST_F(TransferTest, MoveAcrossVolumesFailsWhereCopyWorks) {
  // /dev/shm is a separate tmpfs on Linux; without it there is nothing to test.
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
  std::string pattern = (shm / "corvalane-crate-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so from here on the string holds the real folder's
  // path.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  struct stat here {
  }, there{};
  ::stat(root_.c_str(), &here);
  ::stat(pattern.c_str(), &there);
  if (here.st_dev == there.st_dev) {
    fs::remove_all(pattern);
    GTEST_SKIP() << "/dev/shm shares the volume";
  }
  // The link makes the folder on the other volume reachable as a crate of this library.
  fs::create_directory_symlink(pattern, root_ / "Remote");
  write(source_ / "a.mp3", "a");

  // The move goes first and must leave the track in the source, or the copy after it would have
  // nothing to read.
  auto moved = transfer_track("Source", "Remote", "a.mp3", Transfer::move);
  auto copied = transfer_track("Source", "Remote", "a.mp3", Transfer::copy);
  // Read before the folder is removed, and asserted on afterwards, so a failed check leaves
  // nothing in /dev/shm.
  const std::string copy_landed = read(fs::path(pattern) / "a.mp3");
  fs::remove_all(pattern);

  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "Invalid cross-device link (os error 18)");
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(copy_landed, "a");
}

}  // namespace
}  // namespace corvalane::library::testing
