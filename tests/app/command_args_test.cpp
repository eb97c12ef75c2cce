/*
 * Checks how command arguments are read from JSON, and the exact error text when they don't fit.
 * Most cases go through failure_of, which turns a failed read into its message, so a case is one
 * string comparison. A small record type with its own Reader shows that lists of structs are read
 * by the same path and report errors under the outer key.
 */
#include "app/command_args.hpp"

#include <gtest/gtest.h>

namespace corvalane::args {
namespace {

// A read that succeeds gives "(read)", so a case that should have failed shows up as a plain text
// mismatch instead of an access to a missing error.
template <class T>
std::string failure_of(const char* arguments, const char* key, const char* command = "cmd") {
  auto read = read_arg<T>(Json::parse(arguments), key, command);
  return read ? std::string("(read)") : read.error();
}

TEST(ReadArg, ErrorTextsNameTheKeyTheCommandAndTheMismatch) {
  // Key and command are the same in all the cases, so the table lists just the reason that follows
  // this prefix.
  const std::string prefix = "invalid args `k` for command `cmd`: ";
  const struct {
    std::string got;
    std::string reason;
  } cases[] = {
      {failure_of<std::string>("{}", "k"), "command cmd missing required key k"},
      {failure_of<std::string>(R"({"k":1})", "k"), "invalid type: integer `1`, expected a string"},
      {failure_of<std::string>(R"({"k":null})", "k"), "invalid type: null, expected a string"},
      {failure_of<std::string>(R"({"k":true})", "k"), "invalid type: boolean `true`, expected a string"},
      {failure_of<bool>(R"({"k":"true"})", "k"), "invalid type: string \"true\", expected a boolean"},
      {failure_of<std::uint64_t>(R"({"k":1.5})", "k"), "invalid type: floating point `1.5`, expected u64"},
      {failure_of<std::uint64_t>(R"({"k":-1})", "k"), "invalid value: integer `-1`, expected u64"},
      {failure_of<std::uint64_t>(R"({"k":"17"})", "k"), "invalid type: string \"17\", expected u64"},
      {failure_of<std::uint32_t>(R"({"k":4294967296})", "k"), "invalid value: integer `4294967296`, expected u32"},
      {failure_of<std::vector<std::string>>(R"({"k":"x"})", "k"), "invalid type: string \"x\", expected a sequence"},
      {failure_of<std::vector<std::string>>(R"({"k":["a",2]})", "k"), "invalid type: integer `2`, expected a string"},
      {failure_of<std::vector<std::string>>(R"({"k":{}})", "k"), "invalid type: map, expected a sequence"},
      {failure_of<OptionalBool>(R"({"k":"yes"})", "k"), "invalid type: string \"yes\", expected a boolean"},
      {failure_of<std::string>(R"({"k":["q\"\n"]})", "k"), "invalid type: sequence, expected a string"},
      {failure_of<bool>(R"({"k":"a\"b\u0001"})", "k"), "invalid type: string \"a\\\"b\\u{1}\", expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, prefix + c.reason);
}

TEST(ReadArg, ALongStringIsShownByItsFirst200Characters) {
  const auto shown = [](const std::string& value) {
    // The string is offered where a list is expected, which makes the error quote it. That quote
    // is what gets cut.
    return failure_of<std::vector<std::string>>(("{\"k\":" + json_text(Json(value)) + "}").c_str(), "k");
  };
  const std::string prefix = "invalid args `k` for command `cmd`: invalid type: string \"";
  const std::string suffix = "\", expected a sequence";
  EXPECT_EQ(shown(std::string(10'000'000, 'x')), prefix + std::string(200, 'x') + "\u2026" + suffix);
  EXPECT_EQ(shown(std::string(200, 'x')), prefix + std::string(200, 'x') + suffix) << "not cut";
  // Each é takes two bytes in UTF-8, so 300 of them make 600 bytes. The cut counts characters: 200
  // of them are the first 400 bytes, and no character is split.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\u00e9";
  EXPECT_EQ(shown(accents), prefix + accents.substr(0, 400) + "\u2026" + suffix) << "whole characters";
}

TEST(ReadArg, ReadsValuesAndIgnoresOtherKeys) {
  // The numbers are the largest a u32 and a u64 can hold, so the range check must accept its own
  // upper end.
  const Json arguments = Json::parse(R"({"n":4294967295,"big":18446744073709551615,"t":"é","extra":[1],"l":[]})");
  EXPECT_EQ(*read_arg<std::uint32_t>(arguments, "n", "c"), 4294967295u);
  EXPECT_EQ(*read_arg<std::uint64_t>(arguments, "big", "c"), 18446744073709551615ull);
  EXPECT_EQ(*read_arg<std::string>(arguments, "t", "c"), "é");
  EXPECT_TRUE(read_arg<std::vector<std::string>>(arguments, "l", "c")->empty());
  // An absent key and an explicit null both read as no value. For a required string, by contrast,
  // each of them is an error.
  EXPECT_FALSE(read_arg<OptionalBool>(arguments, "absent", "c")->value);
  EXPECT_FALSE(read_arg<OptionalBool>(Json::parse(R"({"p":null})"), "p", "c")->value);
  EXPECT_TRUE(read_arg<OptionalBool>(Json::parse(R"({"p":true})"), "p", "c")->value);
}

struct Selection {
  std::string url;
  std::optional<double> duration;
};

}  // namespace

// A specialization must be declared in a namespace enclosing its primary template, so the unnamed
// namespace is closed before this and opened again after it.
template <>
struct Reader<Selection> {
  // Stops at the first field that fails and passes its error up unchanged; read_arg then puts the
  // argument's key and the command before it.
  static Result<Selection> read(const Json& value) {
    auto fields = RecordFields::open(value, "Selection");
    if (!fields) return std::move(fields).take_error();
    auto url = fields->required<std::string>("url");
    if (!url) return std::move(url).take_error();
    auto duration = fields->optional<double>("duration");
    if (!duration) return std::move(duration).take_error();
    // The dereferenced duration is itself an optional: a null or absent field is a successful read
    // that holds no number.
    return Selection{*url, *duration};
  }
};

namespace {

TEST(ReadArg, RecordsInAList) {
  // The first element is valid and the second lacks its url, so one bad element fails the whole
  // list. The text names the field but not the element's position.
  EXPECT_EQ(failure_of<std::vector<Selection>>(R"({"items":[{"url":"u"},{"id":"x"}]})", "items", "start"),
            "invalid args `items` for command `start`: missing field `url`");
  EXPECT_EQ(failure_of<std::vector<Selection>>(R"({"items":["u"]})", "items", "start"),
            "invalid args `items` for command `start`: invalid type: string \"u\", expected struct Selection");
  // Covers three allowances at once: a null duration counts as none, the unknown key
  // already_imported is passed over, and the integer 3 is read as a double.
  auto read = read_arg<std::vector<Selection>>(
      Json::parse(R"({"items":[{"url":"u","duration":null,"already_imported":true},{"url":"v","duration":3}]})"),
      "items", "start");
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE((*read)[0].duration.has_value());
  EXPECT_EQ((*read)[1].duration, 3.0);
}

}  // namespace
}  // namespace corvalane::args
