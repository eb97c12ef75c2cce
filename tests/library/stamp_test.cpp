/*
 * Checks the SipHash code against fixed answers, then what does and does not move the library
 * stamp. A stamp test sets folder times to a fixed past second, takes a stamp, makes a change and
 * compares. Pinning a folder again after the change rules out its time as the cause; leaving it
 * unpinned lets the new time show.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "library/crates.hpp"
#include "library/siphash.hpp"
#include "library/tracks.hpp"
#include "library_fixture.hpp"

namespace corvalane::library::testing {
namespace {

TEST(SipHash, MatchesKnownAnswers) {
  // The reference implementation's vectors: key 00..0f, messages 00.. of length 0 and 15.
  const std::uint64_t key0 = 0x0706050403020100ULL;
  // The key bytes 00 to 0f are read as two little-endian words, so byte 07 is the top byte of key0
  // and 0f that of key1.
  const std::uint64_t key1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  for (char c = 0; c < 15; ++c) message.push_back(c);
  EXPECT_EQ((SipHasher<2, 4>(key0, key1).finish()), 0x726fdb47dd0e0e31ULL);
  SipHasher<2, 4> split(key0, key1);
  // Three bytes do not fill SipHash's 8-byte block, so the hasher must hold them and join them
  // with the first five of the next piece.
  split.write(message.substr(0, 3));  // fed in pieces, hashed as one message
  split.write(message.substr(3));
  EXPECT_EQ(split.finish(), 0xa129ca6149be45e5ULL);

  SipHasher13 zero_keys;
  zero_keys.write("abc");
  EXPECT_EQ(zero_keys.finish(), 0xc03bc3a0042630f2ULL);
}

class StampTest : public LibraryTest {
 protected:
  std::uint64_t stamp() {
    auto value = library_stamp();
    EXPECT_TRUE(value.ok()) << value.error();
    return value.ok() ? *value : 0;
  }
  // Folder times have coarse ticks; pinning one far in the past makes any
  // later change to the folder visible however fast the test runs.
  static void pin_time(const fs::path& folder, time_t seconds = 1000) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
};

TEST_F(StampTest, ChangesWithCratesAndTheirEntriesOnly) {
  const fs::path a = crate("A");
  const fs::path b = crate("B");
  write(a / "x.mp3", "x");
  write(a / "y.mp3", "y");
  pin_time(root_);
  pin_time(a);
  pin_time(b);
  const std::uint64_t first = stamp();
  EXPECT_EQ(stamp(), first);

  write(a / "x.mp3", "rewritten in place");
  fs::create_directories(a / "deeper" / "still");
  // Making "deeper" changed the time of A itself, so it is pinned again. Only the file's content
  // and the nested folders differ now.
  pin_time(a);
  EXPECT_EQ(stamp(), first) << "content and deeper levels do not count";

  ASSERT_TRUE(transfer_track("A", "B", "x.mp3", Transfer::copy).ok());
  const std::uint64_t after_copy = stamp();
  EXPECT_NE(after_copy, first);

  // Starts the second comparison from a known time, so the reorder is the only thing that can move
  // A's time.
  pin_time(a);
  const std::uint64_t before_reorder = stamp();
  ASSERT_TRUE(reorder_tracks("A", {"y.mp3", "x.mp3"}).ok());
  EXPECT_NE(stamp(), before_reorder) << "the order file's rename changes the folder";
}

TEST_F(StampTest, CountsRootFoldersButNotLinksOrFiles) {
  pin_time(root_);
  const std::uint64_t first = stamp();

  fs::create_directory(home_ / "Elsewhere");
  fs::create_directory_symlink(home_ / "Elsewhere", root_ / "Linked");
  write(root_ / "loose.mp3", "x");
  // Adding the link and the file changed the root's time; with that reset, an equal stamp shows
  // that neither entry counts.
  pin_time(root_);
  EXPECT_EQ(stamp(), first);

  crate(".hidden");
  pin_time(root_);
  const std::uint64_t with_hidden = stamp();
  EXPECT_NE(with_hidden, first) << "hidden folders count";

  ASSERT_TRUE(create_crate("New").ok());
  EXPECT_NE(stamp(), with_hidden);
}

TEST_F(StampTest, RenamingACrateChangesTheStamp) {
  crate("Old");
  pin_time(root_);
  pin_time(root_ / "Old");
  const std::uint64_t first = stamp();
  fs::rename(root_ / "Old", root_ / "New");
  pin_time(root_);  // only the set of paths differs now
  EXPECT_NE(stamp(), first);
}

}  // namespace
}  // namespace corvalane::library::testing
