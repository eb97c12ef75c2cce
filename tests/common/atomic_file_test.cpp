// Whole-file replacement: a failed write leaves nothing half written behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/atomic_file.hpp"
#include "support/temp_home.hpp"

namespace corvalane {
namespace {

// Sorted because a directory iterator gives no fixed order. Comparing the full list reveals any
// leftover file, whatever its name.
std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, AFailedRenameRemovesItsTemporaryFile) {
  testing::TempHome home;
  // A folder that is not empty cannot be renamed over.
  const auto target = home.path() / "entry.json";
  // Makes entry.json a folder with something in it.
  testing::write_file(target / "inside", "keep");
  EXPECT_FALSE(replace_file(target, "new").ok());
  // Nothing besides the target may remain, so the temporary file is gone although the rename
  // failed.
  EXPECT_EQ(entries(home.path()), std::vector<std::string>{"entry.json"});
  EXPECT_EQ(testing::read_file(target / "inside"), "keep");
}

TEST(ReplaceFile, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  testing::TempHome home;
  testing::write_file(home.path() / "victim.txt", "precious");
  const auto target = home.path() / "data" / "entry.json";
  testing::write_file(target, "old");
  // Opening this predictable name for writing would go through the link and overwrite victim.txt.
  std::filesystem::create_symlink(home.path() / "victim.txt", target.string() + ".tmp");
  const Status written = replace_file(target, "new");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_EQ(testing::read_file(home.path() / "victim.txt"), "precious");
  // The link is still in place: it was neither renamed over the target nor removed.
  EXPECT_EQ(entries(target.parent_path()), (std::vector<std::string>{"entry.json", "entry.json.tmp"}));
}

TEST(ReplaceFile, AModeAskedForIsExactWhateverTheUmask) {
  testing::TempHome home;
  const auto target = home.path() / "program";
  // This umask would cut a mode given at creation from 0755 to 0700, so the exact mode has to be
  // set in a way the umask does not affect.
  const mode_t previous = ::umask(077);
  // The result is kept and asserted after the umask is restored, since a failed ASSERT leaves the
  // test at once and later tests would inherit 077.
  const Status written = replace_file(target, "bytes", 0755);
  ::umask(previous);
  ASSERT_TRUE(written.ok()) << written.error();
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // Masks off the file type bits, which st_mode holds as well.
  EXPECT_EQ(info.st_mode & 07777, 0755U);
  EXPECT_EQ(testing::read_file(target), "bytes");
}

}  // namespace
}  // namespace corvalane
