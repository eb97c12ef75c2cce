/*
 * Pins the exact text the JSON helpers write and the input the strict parser refuses. Numbers are
 * checked as text and by reading them back, documents in compact and pretty form. The strict
 * parser is held against OrderedJson::parse on valid input, and must also refuse repeated keys
 * within one object.
 */
#include "common/json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvalane {
namespace {

// The rows sit on both sides of the switch to exponents: 1e15 is written out and 1e16 is not,
// 0.0001 is and 1e-7 is not. Negative zero keeps its sign.
TEST(FormatDouble, ShortestRoundTripWithIntegralPoint) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {128.0, "128.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {0.0001, "0.0001"},
      {1e-7, "1e-7"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_double(c.value), c.text) << c.value;
    // Infinity and NaN are written as null, which std::stod cannot read and would throw on.
    if (std::isfinite(c.value)) {
      // Exact equality is meant: the shortest digits must still name the same double.
      EXPECT_EQ(std::stod(format_double(c.value)), c.value);
    }
  }
}

TEST(WidenFloat, KeepsTheFloatsShortestDigits) {
  // A plain cast of 0.1f to double would print as 0.10000000149011612.
  EXPECT_EQ(format_double(widen_float(0.1f)), "0.1");
  EXPECT_EQ(format_double(widen_float(42.7f)), "42.7");
  EXPECT_EQ(format_double(widen_float(100.0f)), "100.0");
}

TEST(JsonText, PrettyAndCompactForms) {
  // The keys are out of alphabetical order on purpose, as the output must keep b before a. The
  // accented letter stays as it is, while the control character is escaped.
  OrderedJson value = OrderedJson::parse(R"({"b":[1,"é\n\u0001",{}],"a":[],"c":null})");
  EXPECT_EQ(json_text(value), "{\"b\":[1,\"é\\n\\u0001\",{}],\"a\":[],\"c\":null}");
  EXPECT_EQ(json_text(value, JsonStyle::pretty),
            "{\n  \"b\": [\n    1,\n    \"é\\n\\u0001\",\n    {}\n  ],\n  \"a\": [],\n  \"c\": null\n}");
  EXPECT_EQ(json_text(OrderedJson::array(), JsonStyle::pretty), "[]");
}

TEST(ParseJsonStrict, RefusesDuplicatesAndTrailingText) {
  // The key "a" appears twice, but in different objects, so it is no duplicate.
  EXPECT_TRUE(parse_json_strict(R"([{"a":1,"b":{"a":2}}])").ok());
  EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})").ok());
  // An equal value does not excuse a repeated key, nor does nesting.
  EXPECT_FALSE(parse_json_strict(R"([{"x":{"k":1,"k":1}}])").ok());
  EXPECT_FALSE(parse_json_strict("[1] x").ok());
  // The byte FF never occurs in valid UTF-8.
  EXPECT_FALSE(parse_json_strict("[\"\xff\"]").ok());
  EXPECT_FALSE(parse_json_strict("[1,").ok());
}

TEST(ParseJsonStrict, BuildsWhatTheLibraryParserBuildsAndFindsDuplicatesInWideObjects) {
  const char* text =
      R"([{"b":[1,-2,3.5,"x",true,null,{"z":{}},[]],"a":{"q":[{"k":"v"}],"p":""}},[[[]]],"\u00e9\n",18446744073709551615])";
  auto parsed = parse_json_strict(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(*parsed, OrderedJson::parse(text));
  EXPECT_EQ(json_text(*parsed), json_text(OrderedJson::parse(text))) << "keys keep their order";

  // Past a few keys the duplicate check changes method; both must hold.
  std::string wide = "{";
  // Left without its closing brace, so each check below can end it as it is or add one more key
  // first.
  for (int i = 0; i < 40; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  auto distinct = parse_json_strict(wide + "}");
  ASSERT_TRUE(distinct.ok()) << distinct.error();
  EXPECT_EQ(distinct->size(), 40U);
  EXPECT_EQ(distinct->begin().key(), "k0");
  // One key from near the start and the last one, so a check that looks at only part of the object
  // would miss one of them.
  for (const char* repeated : {"k3", "k39"}) {
    auto refused = parse_json_strict(wide + ",\"" + repeated + "\":0}");
    ASSERT_FALSE(refused.ok()) << repeated;
    EXPECT_EQ(refused.error(), std::string("duplicate field `") + repeated + "`");
  }
}

}  // namespace
}  // namespace corvalane
