/*
 * Checks which files an import would take from dropped paths, in what order, and with which text
 * it refuses. Tests build a tree under sources_, or under the library at root_, and pass its paths
 * to collect_sources. One helper turns the answer into relative names, the other into an error
 * text, so expectations are plain strings. The FIFO test instead runs a whole import into a crate,
 * because the danger there lies in opening the file after it was listed.
 */
#include "folder_import/collect.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <future>

#include "folder_fixture.hpp"

namespace corvalane::folder_import::testing {
namespace {

class CollectTest : public FolderImportTest {
 protected:
  // Keeps the order of the answer, so comparisons cover sorting too. A failed walk is recorded as
  // a test failure and gives an empty list.
  std::vector<std::string> listed(const std::vector<std::string>& paths) {
    auto list = collect_sources(paths, root_);
    EXPECT_TRUE(list.ok()) << list.error();
    std::vector<std::string> names;
    if (list.ok()) {
      for (const auto& item : *list) names.push_back(fs::relative(item.path, sources_).string());
    }
    return names;
  }
  // Success becomes the text "(listed)", so one table can hold accepted and refused cases. The
  // space query can be replaced to test disk limits without filling a disk.
  std::string refusal(const std::vector<std::string>& paths, const FreeSpaceQuery& space = available_bytes) {
    auto list = collect_sources(paths, root_, space);
    return list.ok() ? "(listed)" : list.error();
  }
};

TEST_F(CollectTest, WalksInLowerCaseOrderDepthFirstDownToTheSixthLevel) {
  source("Set/b.mp3");
  source("Set/A.flac");
  source("Set/c/inner.wav");
  source("Set/notes.txt");
  source("Set/.hidden.mp3");
  source("Set/.trash/old.mp3");
  source("Set/1/2/3/4/5/6/deep.mp3");      // sixth level below Set
  source("Set/1/2/3/4/5/6/7/deeper.mp3");  // seventh
  fs::create_symlink(sources_ / "Set/b.mp3", sources_ / "Set/link.mp3");
  ::mkfifo((sources_ / "Set/pipe.mp3").c_str(), 0644);
  // Left out are the text file, the hidden file, the hidden folder's content, the seventh level,
  // the symlink and the FIFO, although most of them end in .mp3. Folders sort among files by name:
  // 1, A.flac, b.mp3, c.
  EXPECT_EQ(listed({(sources_ / "Set").string()}),
            (std::vector<std::string>{"Set/1/2/3/4/5/6/deep.mp3", "Set/A.flac", "Set/b.mp3", "Set/c/inner.wav"}));
  // Given directly, a hidden file is listed; a file that is not audio is not.
  EXPECT_EQ(listed({(sources_ / "Set/.hidden.mp3").string(), (sources_ / "Set/notes.txt").string(),
                    (sources_ / "Set/b.mp3").string()}),
            (std::vector<std::string>{"Set/.hidden.mp3", "Set/b.mp3"}));
}

TEST_F(CollectTest, TheFiveThousandthFileIsTheLastAllowed) {
  for (int i = 0; i < 5000; ++i) {
    // Pads to four digits, so 7 becomes 0007.mp3 and name order equals number order up to
    // 4999.mp3.
    const std::string name = "Big/" +
                             std::string(i < 10     ? "000"
                                         : i < 100  ? "00"
                                         : i < 1000 ? "0"
                                                    : "") +
                             std::to_string(i) + ".mp3";
    corvalane::testing::write_file(sources_ / name, "");
  }
  auto all = collect_sources({(sources_ / "Big").string()}, root_);
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(all->size(), 5000u);
  // Any further entry after it, even a hidden-free empty folder, fails the walk.
  fs::create_directories(sources_ / "Big/zz");
  // The name zz sorts after 4999.mp3, so the walk meets this folder with 5000 files already
  // listed.
  EXPECT_EQ(refusal({(sources_ / "Big").string()}), "That's more than 5000 tracks; choose a smaller folder");
}

TEST_F(CollectTest, RefusalsAndTheirTexts) {
  source("Docs/readme.txt");
  fs::create_directories(root_ / "House");
  corvalane::testing::write_file(root_ / "House/a.mp3", "x");
  // An empty optional stands for free space that could not be found out; such an import goes
  // ahead.
  const auto none = [](const fs::path&) { return std::optional<std::uint64_t>{}; };
  const auto exactly = [](std::uint64_t bytes) {
    return [bytes](const fs::path&) { return std::optional<std::uint64_t>(bytes); };
  };
  source("Set/a.mp3", 1000);
  const std::string set = (sources_ / "Set").string();
  // A path is refused when it is inside the library, is a crate, or contains the library, as / and
  // Music do. For space, the 1000-byte track needs 1000 + kDiskReserveBytes: one byte less is
  // refused, the exact amount passes.
  const struct {
    std::vector<std::string> paths;
    FreeSpaceQuery space;
    std::string text;
  } cases[] = {
      {{"/"}, available_bytes, "That's already in your Corvalane library; drag tracks between crates instead"},
      {{(root_ / "House").string()},
       available_bytes,
       "That's already in your Corvalane library; drag tracks between crates instead"},
      {{(root_ / "House/a.mp3").string()},
       available_bytes,
       "That's already in your Corvalane library; drag tracks between crates instead"},
      {{(home_ / "Music").string()},
       available_bytes,
       "That's already in your Corvalane library; drag tracks between crates instead"},
      {{(sources_ / "gone").string()}, available_bytes, "Couldn't open " + (sources_ / "gone").string()},
      {{(sources_ / "Docs").string()}, available_bytes, "No MP3, WAV, M4A, AAC, FLAC or OGG files there"},
      {{set}, exactly(1000 + kDiskReserveBytes - 1), "Not enough disk space to copy that music"},
      {{set}, exactly(1000 + kDiskReserveBytes), "(listed)"},
      {{set}, none, "(listed)"},
  };
  for (const auto& row : cases) EXPECT_EQ(refusal(row.paths, row.space), row.text) << row.paths.front();
  // A sibling whose name merely begins with the library's is not inside it.
  fs::create_directories(home_ / "Music/Corvalane Crates 2");
  // The folder needs a track, or the answer would be the text for no audio files instead of
  // "(listed)".
  corvalane::testing::write_file(home_ / "Music/Corvalane Crates 2/x.mp3", "x");
  EXPECT_EQ(refusal({(home_ / "Music/Corvalane Crates 2").string()}), "(listed)");
}

// The fault: a FIFO named x.mp3 given directly was listed by its name and the
// copy's open then waited for a writer for ever.
TEST_F(CollectTest, AFifoGivenDirectlyIsNeverRead) {
  const fs::path fifo = sources_ / "x.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directories(root_ / "House");
  // Runs on its own thread so that a blocked open shows up as a timeout instead of hanging the
  // test.
  auto done = std::async(std::launch::async, [&] {
    return add_to_existing_crate({fifo.string()}, root_, "House", "folder-fifo", [](const ImportProgress&) {});
  });
  const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // This must come before the assertion below, because the future's destructor waits for the task.
  // With a reader blocked, the non-blocking open succeeds and closing it ends the read; with no
  // reader it fails at once, hence the check on the descriptor.
  if (!returned) {
    // Free the blocked reader so the test can end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  ASSERT_TRUE(returned) << "the import opened the FIFO and waited";
  auto result = done.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No MP3, WAV, M4A, AAC, FLAC or OGG files there");
}

}  // namespace
}  // namespace corvalane::folder_import::testing
