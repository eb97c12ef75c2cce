/*
 * Checks that updates and downloaded packages share one number sequence in the resource table,
 * that a number is refused when read as the wrong kind, and that closing a resource retires its
 * number.
 */
#include "updater/update_resources.hpp"

#include <gtest/gtest.h>

namespace corvalane::updater {
namespace {

TEST(UpdateResources, NumbersKindsAndClosing) {
  UpdateResources table;
  OfferedUpdate offered;
  offered.version = "0.1.21";
  const Rid update = table.add_update(std::make_shared<const OfferedUpdate>(offered));
  const Rid package = table.add_package(std::make_shared<const std::string>("bytes"));
  EXPECT_NE(update, package);
  EXPECT_EQ(table.update(update).value()->version, "0.1.21");
  EXPECT_EQ(*table.package(package).value(), "bytes");

  // One kind is never read as the other.
  EXPECT_EQ(table.update(package).error(), "the resource is not an update");
  EXPECT_EQ(table.package(update).error(), "the resource is not a downloaded update");

  EXPECT_TRUE(table.close(package));
  // A second close reports false instead of failing, so the return value tells whether anything
  // was removed.
  EXPECT_FALSE(table.close(package));
  EXPECT_EQ(table.package(package).error(), "resource not found");
  // Numbers are not reused after a close.
  EXPECT_GT(table.add_package(std::make_shared<const std::string>("again")), package);
}

}  // namespace
}  // namespace corvalane::updater
