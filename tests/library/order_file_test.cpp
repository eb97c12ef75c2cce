/*
 * Covers how a crate's track order is kept as a JSON array and applied to the names found in its
 * folder. The array only arranges: a listed name that is not present drops out, an unlisted one
 * still appears after the listed ones, and an unusable file counts as none. The other tests fix
 * the text that is written, which entries count as tracks, and how a name is moved to the end.
 */
#include "library/order_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "library_fixture.hpp"

namespace corvalane::library::testing {
namespace {

using Names = std::vector<std::string>;

class OrderFileTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    folder_ = crate("Set");
  }
  void write_order(const std::string& text) { write(folder_ / kOrderFileName, text); }
  fs::path folder_;
};

TEST_F(OrderFileTest, ListedNamesComeFirstAtTheirFirstListingThenTheRestByteWise) {
  // c.mp3 holds its first place and its repeat is ignored, gone.mp3 matches nothing, and the
  // unlisted b.mp3 goes last.
  write_order(R"(["c.mp3", "gone.mp3", "c.mp3", "a.mp3"])");
  EXPECT_EQ(ordered_tracks(folder_, {"b.mp3", "a.mp3", "c.mp3"}), (Names{"c.mp3", "a.mp3", "b.mp3"}));

  // Matching is byte for byte: "A.mp3" is not "a.mp3".
  write_order(R"(["B.mp3", "A.mp3"])");
  EXPECT_EQ(ordered_tracks(folder_, {"a.mp3", "b.mp3", "B.mp3"}), (Names{"B.mp3", "a.mp3", "b.mp3"}));
}

TEST_F(OrderFileTest, UnusableOrderFileFallsBackToByteWiseOrder) {
  const Names names = {"b.mp3", "a.mp3", "B.mp3", "\xc3\xa9.mp3"};
  const Names byte_wise = {"B.mp3", "a.mp3", "b.mp3", "\xc3\xa9.mp3"};
  EXPECT_EQ(ordered_tracks(folder_, names), byte_wise) << "no order file";
  // The rows are an object, a cut-off array, a number among names, two arrays in a row, a bare
  // string and an empty file. A bad file is dropped whole: b.mp3 must not lead just because the
  // start of the text parses.
  for (const std::string text : {R"({"order": ["b.mp3"]})", R"(["b.mp3", "a.mp3")", R"(["b.mp3", 7])",
                                 R"(["b.mp3"] ["a.mp3"])", "\"b.mp3\"", ""}) {
    write_order(text);
    EXPECT_EQ(ordered_tracks(folder_, names), byte_wise) << text;
  }
  fs::remove(folder_ / kOrderFileName);
  fs::create_directory(folder_ / kOrderFileName);
  EXPECT_EQ(ordered_tracks(folder_, names), byte_wise) << "order file is a folder";
}

TEST_F(OrderFileTest, FifoInPlaceOfTheOrderFileDoesNotBlock) {
  // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((folder_ / kOrderFileName).c_str(), 0644), 0);
  EXPECT_EQ(ordered_tracks(folder_, {"b.mp3", "a.mp3"}), (Names{"a.mp3", "b.mp3"}));
}

TEST(OrderFileText, IsPrettyWithoutFinalLineBreakAndKeepsUtf8) {
  EXPECT_EQ(order_file_text({"b.mp3", "a.mp3"}), "[\n  \"b.mp3\",\n  \"a.mp3\"\n]");
  EXPECT_EQ(order_file_text({}), "[]");
  EXPECT_EQ(order_file_text({"Caf\u00e9 \u97f3.mp3"}), "[\n  \"Caf\u00e9 \u97f3.mp3\"\n]");
  EXPECT_EQ(order_file_text({"a\"b\\c\x01\t.mp3"}), "[\n  \"a\\\"b\\\\c\\u0001\\t.mp3\"\n]");
}

TEST_F(OrderFileTest, TrackFilesAreRegularAudioFilesWithUtf8Names) {
  write(folder_ / "a.mp3", "a");
  write(folder_ / "notes.txt", "n");
  write(folder_ / "\xff.mp3", "x");
  write(home_ / "elsewhere.wav", "w");
  fs::create_symlink(home_ / "elsewhere.wav", folder_ / "linked.wav");
  fs::create_symlink(home_ / "missing.wav", folder_ / "dangling.wav");
  fs::create_directory(folder_ / "old.mp3");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.mp3").c_str(), 0644), 0);
  write_order("[]");

  auto files = crate_track_files(folder_);
  ASSERT_TRUE(files.ok()) << files.error();
  // Sorting keeps the check independent of the order in which the folder's entries come back. A
  // link counts when it leads to a regular file, so linked.wav stays while the dangling link,
  // folder and FIFO do not.
  std::sort(files->begin(), files->end());
  EXPECT_EQ(*files, (Names{"a.mp3", "linked.wav"}));

  auto missing = crate_track_files(root_ / "Nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(OrderFileTest, AppendPutsTheNameLastWhateverItsPlaceBefore) {
  write(folder_ / "a.mp3", "a");
  write(folder_ / "b.mp3", "b");
  write_order("[\"b.mp3\", \"a.mp3\"]");
  // b.mp3 is listed first, so its old entry must go as the new one is added: [b, a] becomes [a,
  // b], not [b, a, b].
  ASSERT_TRUE(append_track_order(folder_, "b.mp3").ok());
  EXPECT_EQ(read(folder_ / kOrderFileName), "[\n  \"a.mp3\",\n  \"b.mp3\"\n]");
  EXPECT_FALSE(fs::exists(folder_ / ".corvalane-order.json.tmp"));

  const auto failed = append_track_order(root_ / "Nope", "a.mp3");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvalane::library::testing
