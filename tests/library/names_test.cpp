/*
 * Checks two text rules as tables: safe_name trims a crate or track name and accepts or refuses
 * it, and is_audio judges a name by its extension. No row touches the disk. Passing safe_name is
 * less than being fit for a new crate: hidden, reserved and control-character names are accepted
 * here and refused when a crate is created.
 */
#include "library/names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvalane::library {
namespace {

using namespace std::string_literals;

TEST(SafeName, TrimsAndRefusesAsATable) {
  struct Row {
    std::string input;
    std::optional<std::string> accepted;  // none: refused
  };
  // Trimming precedes the checks, so " .. " is refused as "..", while "..." is an ordinary name.
  // The \x01 literals are split because a hex escape would take the following b as another digit.
  const Row rows[] = {
      // Valid, trimmed of Unicode white space.
      {"  House  ", "House"},
      {"\t\nHouse\r\n", "House"},
      {"\u00a0Deep\u3000", "Deep"},
      {"Caf\u00e9 Nights", "Caf\u00e9 Nights"},
      {".hidden", ".hidden"},
      {"Live Crate", "Live Crate"},
      {"...", "..."},
      {"a\x01"
       "b",
       "a\x01"
       "b"},
      // Invalid.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\u2003", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {" .. ", std::nullopt},
      {"a/b", std::nullopt},
      {"a:b", std::nullopt},
      {"a\\b", std::nullopt},
      // Hostile: a NUL would cut the path short at the system boundary.
      {"..\0"s, std::nullopt},
      {"a\0b"s, std::nullopt},
      {"../Music", std::nullopt},
      {"/etc", std::nullopt},
      {"\xff\xfe", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.input));
    const auto result = safe_name(row.input);
    if (row.accepted) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result.value(), *row.accepted);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "Invalid crate or track name");
    }
  }
}

// A single leading dot starts a name without an extension, so ".mp3" fails while "..mp3" passes.
// Nothing is trimmed: "song.mp3 " has the extension "mp3" plus a space.
TEST(IsAudio, JudgesTheLastComponentsExtensionOnly) {
  const std::pair<std::string, bool> rows[] = {
      {"Intro.MP3", true},
      {"set.01.flac", true},
      {"x.Ogg", true},
      {"a.wav", true},
      {"b.m4a", true},
      {"c.AAC", true},
      {"crate/dir.d/song.mp3", true},
      {"..mp3", true},
      {".mp3", false},
      {"song.", false},
      {"song.mp3.part", false},
      {"song.opus", false},
      {"cover.jpg", false},
      {"..", false},
      {".", false},
      {"mp3", false},
      {"song.mp3 ", false},
      {"song.mp\xff", false},
      {"x.mp3/cover.jpg", false},
      {"", false},
  };
  for (const auto& [name, audio] : rows) {
    EXPECT_EQ(is_audio(name), audio) << testing::PrintToString(name);
  }
}

}  // namespace
}  // namespace corvalane::library
