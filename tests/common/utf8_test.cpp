#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace corvalane {
namespace {

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated three-byte sequence: one mark
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is three marks
      {"\xF0\x9F\x8E\xA7", "\xF0\x9F\x8E\xA7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.shown);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.shown);
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_whitespace("  House  "), "House");
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80\t Deep\xC2\xA0"), "Deep");  // ideographic and no-break spaces
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8B"
                                    "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_whitespace(" \n "), "");
  EXPECT_EQ(trim_unicode_whitespace("a b"), "a b");
}

}  // namespace
}  // namespace corvalane
