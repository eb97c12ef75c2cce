/*
 * Validates, repairs, trims and lower-cases UTF-8 text by walking it one character at a time. A
 * single validator decides whether a sequence is well formed, and decoding is built on it, so the
 * functions agree on what counts as invalid. They differ in what follows: repair and lower-casing
 * substitute U+FFFD and go on, while the tests return false and trimming stops. The input is only
 * read, and text that changes goes into a new string.
 */
#include "common/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>

namespace corvalane {
namespace {

// Length of the valid sequence starting at `at`, or 0 when it is invalid;
// `valid_prefix` receives how many bytes form a maximal subpart of a
// well-formed sequence (each such subpart becomes one U+FFFD).
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t& valid_prefix) {
  // Plain char may be signed, so without the cast bytes from 0x80 up could compare as negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  // Never less than 1, so a caller that skips an invalid sequence by this amount always moves
  // forward.
  valid_prefix = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Table 3-7 of the Unicode standard: the second byte's range narrows for
  // E0, ED, F0 and F4 so overlong forms and surrogates are refused.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 to FF cannot start a
    // character.
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (at + i >= bytes.size()) return 0;
    const unsigned char next = byte(at + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
    // Counts only bytes accepted so far. For E2 82 41 the result is 0 with a prefix of 2, so one
    // replacement covers E2 82 and 41 is read afresh; for E0 80 the prefix stays 1.
    valid_prefix = i + 1;
  }
  return need + 1;
}

// The masks need no checks of their own because sequence_length has already vetted the bytes. E2
// 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC. On invalid input `length` is 0, so callers
// must not advance by it.
std::optional<char32_t> decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  std::size_t prefix = 0;
  length = sequence_length(text, at, prefix);
  if (length == 0) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
  switch (length) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Unicode's Default_Ignorable_Code_Point: zero-width and format characters
// that draw nothing (U+200B, U+FEFF, the joiners, bidi controls, variation
// selectors, fillers, tags).
bool is_default_ignorable(char32_t c) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  static constexpr Range kRanges[] = {
      {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
      {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const Range& range : kRanges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// The inverse of decode_at, choosing the shortest form: U+00E9 is below 0x800 and becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The C.UTF-8 locale's case tables cover all of Unicode, whatever locale the
// process runs under.
locale_t unicode_locale() {
  // Created once, on the first call, and kept for the life of the process. It is null when the
  // system lacks the locale, and lower-casing then changes ASCII letters only.
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string lower_case_utf8(std::string_view text) {
  const locale_t locale = unicode_locale();
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    const auto c = decode_at(text, at, length);
    if (!c) {
      out += "\xEF\xBF\xBD";
      // decode_at does not pass the prefix on, so the validator runs again to learn how many bytes
      // the replacement stands for.
      std::size_t prefix = 0;
      (void)sequence_length(text, at, prefix);
      at += prefix;
      continue;
    }
    char32_t lower = *c;
    if (*c < 0x80) {
      if (*c >= 'A' && *c <= 'Z') lower = *c + ('a' - 'A');
    } else if (locale != static_cast<locale_t>(nullptr)) {
      lower = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(*c), locale));
    }
    append_utf8(out, lower);
    // Advances by the source length, since the lower-case form may encode to a different number of
    // bytes.
    at += length;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t prefix = 0;
    const std::size_t length = sequence_length(bytes, at, prefix);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  // Only a starting size: a single invalid byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t prefix = 0;
    const std::size_t length = sequence_length(bytes, at, prefix);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      at += prefix;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

// Returns a view into `text`, which must outlive it; text that is all white space gives an empty
// view.
std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    const auto c = decode_at(text, begin, length);
    if (!c || !is_white_space(*c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 0;
    const auto c = decode_at(text, start, length);
    // The length test catches stray continuation bytes. In "a", space, 80, the step back lands on
    // the space at 1, whose length 1 ends at 2 and not at 3, so nothing is cut.
    if (!c || start + length != end || !is_white_space(*c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Empty text counts as drawing nothing, because the loop finds no character to object to.
bool draws_nothing(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    const auto c = decode_at(text, at, length);
    if (!c || !(is_white_space(*c) || is_default_ignorable(*c))) return false;
    at += length;
  }
  return true;
}

}  // namespace corvalane
