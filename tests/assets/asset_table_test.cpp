/*
 * Compares the asset table with the web build folder, by file count and by each entry's unpacked
 * bytes, then checks that lookup takes exact paths only.
 */
#include "assets/asset_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace corvalane::assets {
namespace {

TEST(AssetTable, EveryEntryIsThePagesFileByteForByte) {
  const std::filesystem::path dist = CORVALANE_WEB_DIST;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) ++files;
  }
  // The loop below starts from the entries, so this count is what notices a file that has no
  // entry.
  ASSERT_EQ(entries().size(), files);
  for (const auto& entry : entries()) {
    const auto served = decompress(entry);
    ASSERT_TRUE(served.has_value()) << entry.path;
    EXPECT_EQ(served->size(), entry.served);
    // The leading slash is cut off because joining an absolute path would discard dist.
    EXPECT_EQ(*served, testing::read_file(dist / std::string(entry.path).substr(1))) << entry.path;
    // Data that does not shrink may be stored a little larger, by 63 bytes at most.
    EXPECT_LT(entry.stored, entry.served + 64) << entry.path;
  }
}

TEST(AssetTable, LooksUpExactPathsAndTypes) {
  const AssetEntry* page = find("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(page->mime, "text/html; charset=utf-8");
  EXPECT_EQ(find("index.html"), nullptr);
  EXPECT_EQ(find("/index.html?projector"), nullptr);  // the query is the page's, never the table's
  EXPECT_EQ(find("/missing.js"), nullptr);
  for (const auto& entry : entries()) {
    if (std::string_view(entry.path).ends_with(".js")) {
      EXPECT_STREQ(entry.mime, "text/javascript");
    }
  }
}

}  // namespace
}  // namespace corvalane::assets
