/*
 * Pins down which version texts are accepted and how versions are ordered. One test feeds texts to
 * parse_semantic_version; the other parses pairs and hands them to compare, whose result is read
 * by its sign. The ordering test relies on the parser, so a parsing fault can fail both.
 */
#include "common/semantic_version.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvalane {
namespace {

TEST(SemanticVersion, ParsesValidAndRefusesInvalidTexts) {
  const auto parsed = parse_semantic_version("1.20.300-rc.1.x-y+build.007");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->major, 1u);
  EXPECT_EQ(parsed->minor, 20u);
  EXPECT_EQ(parsed->patch, 300u);
  // Only the first hyphen starts the pre-release part, so x-y stays one identifier.
  EXPECT_EQ(parsed->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(parsed->build, "build.007");

  for (const char* valid : {"0.0.0", "0.1.20", "1.0.0-alpha", "1.0.0-0.3.7", "1.0.0+20130313144700",
                            "1.0.0-beta+exp.sha.5114f85", "1.0.0--dashes-", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(parse_semantic_version(valid)) << valid;
  }
  // The last text has 2^64 as its major number, one more than the largest accepted above. Leading
  // zeros are refused in the three numbers and in numeric pre-release identifiers (01), but not in
  // build metadata, as 007 shows.
  for (const char* invalid : {"",        "1",        "1.2",        "1.2.3.4",   "01.2.3",
                              "1.02.3",  "1.2.03",   "v1.2.3",     " 1.2.3",    "1.2.3 ",
                              "1.2.3-",  "1.2.3-01", "1.2.3-a..b", "1.2.3+",    "1.2.3+a..b",
                              "1.2.3-é", "1.2.-3",   "-1.2.3",     "1.2.3+a+b", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(invalid)) << invalid;
  }
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next.
  const std::vector<const char*> ascending = {
      "0.1.9",       "0.1.20-rc.1",   "0.1.20",         "0.1.21-alpha", "0.1.21-alpha.1", "0.1.21-alpha.beta",
      "0.1.21-beta", "0.1.21-beta.2", "0.1.21-beta.11", "0.1.21-rc.1",  "0.1.21",         "0.2.0",
      "1.0.0",       "1.9.0",         "1.10.0",         "2.0.0",
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto lower = parse_semantic_version(ascending[i]);
    const auto higher = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(compare(*lower, *higher) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare(*higher, *lower) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata is ignored; numeric identifiers beyond 64 bits still compare.
  const std::vector<std::pair<const char*, const char*>> equal = {{"0.1.21+linux", "0.1.21+other.7"},
                                                                  {"1.0.0-rc.1+a", "1.0.0-rc.1"}};
  for (const auto& [a, b] : equal) EXPECT_TRUE(compare(*parse_semantic_version(a), *parse_semantic_version(b)) == 0);
  // Twenty nines against a one with twenty zeros: both exceed 64 bits. The longer number is the
  // larger, although character by character 9 would sort after 1.
  EXPECT_TRUE(compare(*parse_semantic_version("1.0.0-99999999999999999999"),
                      *parse_semantic_version("1.0.0-100000000000000000000")) < 0);
}

}  // namespace
}  // namespace corvalane
