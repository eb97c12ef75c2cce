/*
 * Asks draws_without_gpu about a missing folder, one holding just card0, and one that also has
 * renderD128, where the answer turns from true to false.
 */
#include "shell/rendering.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace corvalane::shell {
namespace {

TEST(DrawsWithoutGpu, OnlyWhenNoRenderNodeExists) {
  testing::TempHome home;
  EXPECT_TRUE(draws_without_gpu(home.path() / "missing"));
  testing::write_file(home.path() / "card0", "");
  EXPECT_TRUE(draws_without_gpu(home.path()));
  testing::write_file(home.path() / "renderD128", "");
  EXPECT_FALSE(draws_without_gpu(home.path()));
}

}  // namespace
}  // namespace corvalane::shell
