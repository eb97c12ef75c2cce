// The "[decode]" line: a file name can neither break it nor drive the terminal.
#include "beat_analysis/decode/decode_log.hpp"

#include <gtest/gtest.h>

namespace corvalane::decode {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(DecodeLog, EscapesControlCharactersAsATable) {
  const struct {
    std::string input;
    std::string shown;
  } rows[] = {
      // Plain and UTF-8 names pass unchanged.
      {"Track 01.mp3", "Track 01.mp3"},
      {"Caf\u00e9 \u00b7 \u266b.flac", "Caf\u00e9 \u00b7 \u266b.flac"},
      {"  blanks  .wav", "  blanks  .wav"},
      // Line breaks and tabs cannot start a fake line.
      {"a\nb.wav", "a\\nb.wav"},
      {"a\r[decode] fake.wav", "a\\r[decode] fake.wav"},
      {"a\tb", "a\\tb"},
      // Terminal escapes, DEL, NUL and C1 controls.
      {"\x1b[31mred.wav", "\\x1b[31mred.wav"},
      {"a\x7f"
       "b",
       "a\\x7fb"},
      {"a\0b"s, "a\\x00b"},
      {"a\u009b31m", "a\\u009b31m"},
      {"a\u0085b", "a\\u0085b"},
      // The escape character itself is doubled, so escapes stay unambiguous.
      {"a\\nb", "a\\\\nb"},
      // Bytes that are not UTF-8 are shown as bytes.
      {"\xff\xfe.wav", "\\xff\\xfe.wav"},
      {"\xc3(", "\\xc3("},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xc0\xaf", "\\xc0\\xaf"},           // an overlong "/"
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.input));
    EXPECT_EQ(escape_for_log(row.input), row.shown);
  }
}

TEST(DecodeLog, ElapsedTimeTakesTheLargestUnitAndNeededDecimals) {
  const struct {
    std::chrono::nanoseconds elapsed;
    const char* shown;
  } rows[] = {
      {0ns, "0ns"}, {999ns, "999ns"}, {1us, "1\u00b5s"}, {1500ns, "1.5\u00b5s"},         {12345678ns, "12.345678ms"},
      {1ms, "1ms"}, {1s, "1s"},       {1500ms, "1.5s"},  {1000000001ns, "1.000000001s"}, {75s, "75s"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_elapsed(row.elapsed), row.shown) << row.elapsed.count();
}

TEST(DecodeLog, LinesCarryTheTrackAsReceived) {
  EXPECT_EQ(decode_success_line("  Set Opener.mp3 ", 48000, 115'200'012, 512300us),
            "[decode]   Set Opener.mp3  \u00b7 48000 Hz \u00b7 115.2 MB \u00b7 512.3ms\n");
  EXPECT_EQ(decode_success_line("a.wav", 8000, 12, 3us),
            "[decode] a.wav \u00b7 8000 Hz \u00b7 0.0 MB \u00b7 3\u00b5s\n");
  EXPECT_EQ(decode_failure_line("x\n.wav", "not a regular file"), "[decode] x\\n.wav failed: not a regular file\n");
}

}  // namespace
}  // namespace corvalane::decode
