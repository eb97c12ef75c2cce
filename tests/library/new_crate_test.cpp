// Crates made by one caller alone: a folder that exists is never taken over,
// and removing a crate that was made takes nothing outside it.
#include "library/new_crate.hpp"

#include "library_fixture.hpp"

namespace corvalane::library::testing {
namespace {

using NewCrateTest = LibraryTest;

TEST_F(NewCrateTest, NamesAFolderThatNoOneHas) {
  struct Case {
    const char* name;
    std::vector<const char*> taken;  // folders (or a file) already in the root
    CrateNaming naming;
    std::string made;  // the crate's name, or "" when the call fails
  };
  const std::vector<Case> cases = {
      {"a free name, exact", {}, CrateNaming::exact, "Mix"},
      {"a taken name, exact", {"Mix"}, CrateNaming::exact, ""},
      {"a free name, next free", {"Other"}, CrateNaming::next_free, "Mix"},
      {"taken twice, next free", {"Mix", "Mix-1"}, CrateNaming::next_free, "Mix-2"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const char* folder : row.taken) write(crate(folder) / "mine.mp3", "the user's");
    const auto before = snapshot();

    auto made = create_new_crate(root_, "Mix", row.naming);
    if (row.made.empty()) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), "File exists (os error 17)");
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->name, row.made);
    EXPECT_EQ(made->folder, root_ / row.made);
    EXPECT_TRUE(fs::is_empty(made->folder));
    for (const char* folder : row.taken) EXPECT_EQ(read(root_ / folder / "mine.mp3"), "the user's");
  }
}

TEST_F(NewCrateTest, RemovingAMadeCrateNeverFollowsALinkOut) {
  const fs::path outside = crate("Keep");
  write(outside / "set.mp3", "the user's recording");
  auto made = create_new_crate(root_, "Learn", CrateNaming::exact);
  ASSERT_TRUE(made) << made.error();
  write(made->folder / "half.mp3", "a partial copy");
  fs::create_directories(made->folder / "inner");
  fs::create_directory_symlink(outside, made->folder / "inner" / "link");

  remove_new_crate(*made);

  EXPECT_FALSE(fs::exists(fs::symlink_status(made->folder)));
  EXPECT_EQ(read(outside / "set.mp3"), "the user's recording");
}

}  // namespace
}  // namespace corvalane::library::testing
