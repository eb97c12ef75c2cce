/*
 * Checks how the update address is built and how the service's answer is turned into an offer,
 * without any network. `read_update_answer` gets a status, a body and the running version, and
 * gives one of three results: an error, success without an update, or success with one. The table
 * covers all three, and the last test looks at the fields of an accepted offer.
 */
#include "updater/update_check.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvalane::updater {
namespace {

// The settings carry only the version; `linux` and `x86_64` in the expected address come from
// `update_check_url` itself.
TEST(UpdateCheck, FillsTheEndpointPlaceholders) {
  UpdaterSettings settings;
  settings.endpoint = "https://updates.example/api/corvalane/update/{{target}}/{{arch}}/{{current_version}}";
  settings.current_version = "0.1.20";
  EXPECT_EQ(update_check_url(settings), "https://updates.example/api/corvalane/update/linux/x86_64/0.1.20");
}

TEST(UpdateCheck, ReadsTheServiceAnswer) {
  const auto current = *parse_semantic_version("0.1.20");
  // Splices its arguments into the JSON without escaping, so they must not contain quotes or
  // backslashes.
  const auto answer = [](const std::string& version, const std::string& url = "https://cdn.example/corvalane") {
    return R"({"version":")" + version + R"(","notes":"Faster sync","pub_date":"2026-12-01T00:00:00Z","url":")" + url +
           R"(","signature":"c2ln"})";
  };
  struct Case {
    const char* name;
    long status;
    std::string body;
    const char* offered;  // nullptr: no update
    const char* error;    // nullptr: no error
  };
  // Versions compare as numbers, so 0.1.9 is older than 0.1.20. A pre-release ranks below its
  // release, and a build suffix such as `+rebuild` does not count. The two http cases fix the
  // order of checks: an older version is dropped before its address is examined, while a newer one
  // with such an address is an error.
  const std::vector<Case> cases = {
      {"newer", 200, answer("0.1.21"), "0.1.21", nullptr},
      {"newer pre-release", 200, answer("0.1.21-beta.1"), "0.1.21-beta.1", nullptr},
      {"nothing new", 204, "", nullptr, nullptr},
      {"same version", 200, answer("0.1.20"), nullptr, nullptr},
      {"same version, other build", 200, answer("0.1.20+rebuild"), nullptr, nullptr},
      {"older", 200, answer("0.1.9"), nullptr, nullptr},
      {"pre-release of the running version", 200, answer("0.1.20-rc.1"), nullptr, nullptr},
      {"older with an http address", 200, answer("0.0.1", "http://cdn.example/x"), nullptr, nullptr},
      {"newer with an http address", 200, answer("0.1.21", "http://cdn.example/x"), nullptr,
       "the update address must use https"},
      {"not found", 404, "{}", nullptr, "the update service answered with HTTP status 404"},
      {"redirect not followed", 302, "", nullptr, "the update service answered with HTTP status 302"},
      {"not JSON", 200, "<html>", nullptr, "the update service's answer is not valid JSON: "},
      {"duplicate key", 200, R"({"version":"0.1.21","version":"0.1.22"})", nullptr,
       "the update service's answer is not valid JSON: "},
      {"array", 200, "[]", nullptr, "the update service's answer is not a JSON object"},
      {"no version", 200, R"({"url":"https://a/b","signature":"c2ln"})", nullptr,
       "the update service's answer has no text `version`"},
      {"no url", 200, R"({"version":"0.1.21","signature":"c2ln"})", nullptr,
       "the update service's answer has no text `url`"},
      {"empty signature", 200, R"({"version":"0.1.21","url":"https://a/b","signature":""})", nullptr,
       "the update service's answer has no text `signature`"},
      {"numeric version", 200, R"({"version":21,"url":"https://a/b","signature":"c2ln"})", nullptr,
       "the update service's answer has no text `version`"},
      {"notes not text", 200, R"({"version":"0.1.21","url":"https://a/b","signature":"c2ln","notes":1})", nullptr,
       "the update service's answer has a `notes` that is not text"},
      {"invalid version", 200, answer("0.1.21.1"), nullptr,
       "the update service offered an invalid version: \"0.1.21.1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_update_answer({c.status, c.body}, current);
    if (c.error != nullptr) {
      ASSERT_FALSE(read.ok());
      // Only the start is compared, because for invalid JSON the parser's own detail follows the
      // colon.
      EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error();
    // `read` has two layers: the outer one says whether the answer was usable, the inner one
    // whether it offers an update.
    if (c.offered == nullptr) {
      EXPECT_FALSE(read->has_value());
      continue;
    }
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->version, c.offered);
  }
}

TEST(UpdateCheck, KeepsOptionalFieldsAndTheRawAnswer) {
  const auto current = *parse_semantic_version("0.1.20");
  const std::string body = R"({"version":"0.1.21","url":"https://a/b","signature":"c2ln","notes":null,"extra":[1]})";
  const auto read = read_update_answer({200, body}, current);
  ASSERT_TRUE(read.ok() && read->has_value());
  const auto& update = **read;
  EXPECT_FALSE(update.notes.has_value());
  EXPECT_FALSE(update.pub_date.has_value());
  EXPECT_EQ(update.signature, "c2ln");
  // The raw answer must keep unknown keys, the null and the original key order, or this text would
  // differ.
  EXPECT_EQ(json_text(update.raw), body);
}

}  // namespace
}  // namespace corvalane::updater
