// Whole-file replacement: a failed write leaves nothing half written behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/atomic_file.hpp"
#include "support/temp_home.hpp"

namespace corvalane {
namespace {

TEST(ReplaceFile, AFailedRenameRemovesItsTemporaryFile) {
  testing::TempHome home;
  // A folder that is not empty cannot be renamed over.
  const auto target = home.path() / "entry.json";
  testing::write_file(target / "inside", "keep");
  EXPECT_FALSE(replace_file(target, "new").ok());
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
  EXPECT_EQ(testing::read_file(target / "inside"), "keep");
}

TEST(ReplaceFile, AModeAskedForIsExactWhateverTheUmask) {
  testing::TempHome home;
  const auto target = home.path() / "program";
  const mode_t previous = ::umask(077);
  const Status written = replace_file(target, "bytes", 0755);
  ::umask(previous);
  ASSERT_TRUE(written.ok()) << written.error();
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755U);
  EXPECT_EQ(testing::read_file(target), "bytes");
}

}  // namespace
}  // namespace corvalane
