/*
 * Builds the log line of a decode and writes it to standard error. Names and error texts pass
 * through escape_for_log, which walks them one UTF-8 sequence at a time and copies or escapes each
 * one. The two line builders add the closing newline after escaping, so it is the only raw one in
 * a line. write_log_line sends bytes as given, so escaping has to happen before it.
 */
#include "beat_analysis/decode/decode_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace corvalane::decode {
namespace {

// Length of the valid UTF-8 sequence at the start of `text`, 0 if none.
std::size_t utf8_sequence_length(std::string_view text) {
  struct Form {
    unsigned char mask, lead;
    std::size_t length;
    char32_t minimum;
  };
  // The mask picks the bits that mark the length, and its inverse leaves the payload bits. The
  // minimum rejects overlong forms: C0 AF matches the two-byte lead but decodes to 0x2F, below
  // 0x80, so the result is 0.
  static constexpr Form kForms[] = {
      {0x80, 0x00, 1, 0}, {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  // Reading byte 0 needs a non-empty text, which the loop in escape_for_log ensures.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (const Form& form : kForms) {
    if ((byte(0) & form.mask) != form.lead) continue;
    if (text.size() < form.length) return 0;
    char32_t code = byte(0) & static_cast<unsigned char>(~form.mask);
    for (std::size_t i = 1; i < form.length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return 0;
      code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < form.minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return form.length;
  }
  // A stray continuation byte (0x80 to 0xBF) or a lead from 0xF8 up matches no form.
  return 0;
}

void append_hex_escape(std::string& out, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += digits == 2 ? "\\x" : "\\u";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string escape_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) {
      append_hex_escape(out, lead, 2);
      // Only one byte is dropped, so valid text right after a broken sequence survives: E2 41
      // becomes \xe2 followed by A.
      text.remove_prefix(1);
      continue;
    }
    switch (lead) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (lead < 0x20 || lead == 0x7F) {
          append_hex_escape(out, lead, 2);
        } else if (lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
          // C1 controls (U+0080 to U+009F): some terminals act on them too.
          append_hex_escape(out, static_cast<unsigned char>(text[1]), 4);
        } else {
          out.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  struct Unit {
    std::int64_t nanoseconds;
    const char* symbol;
    int decimals;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s", 9}, {1'000'000, "ms", 6}, {1'000, "\u00b5s", 3}};
  const std::int64_t count = elapsed.count() < 0 ? 0 : elapsed.count();
  for (const Unit& unit : kUnits) {
    if (count < unit.nanoseconds) continue;
    std::string text = std::to_string(count / unit.nanoseconds);
    std::string fraction = std::to_string(count % unit.nanoseconds);
    // The remainder loses its leading zeros as a number and gets them back here: 1,050,000 ns
    // leaves 50000, padded to 050000, trimmed to 05, giving 1.05ms.
    fraction.insert(0, static_cast<std::size_t>(unit.decimals) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text + unit.symbol;
  }
  return std::to_string(count) + "ns";
}

std::string decode_success_line(std::string_view track, std::uint32_t rate, std::size_t bytes,
                                std::chrono::nanoseconds elapsed) {
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytes) / 1e6);
  return "[decode] " + escape_for_log(track) + " \u00b7 " + std::to_string(rate) + " Hz \u00b7 " + megabytes +
         " MB \u00b7 " + format_elapsed(elapsed) + "\n";
}

std::string decode_failure_line(std::string_view track, std::string_view error) {
  return "[decode] " + escape_for_log(track) + " failed: " + escape_for_log(error) + "\n";
}

void write_log_line(const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t got = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    // An interrupted call wrote nothing and is repeated; a short write continues from the first
    // unwritten byte.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // nowhere to report a failed diagnostic
    written += static_cast<std::size_t>(got);
  }
}

}  // namespace corvalane::decode
