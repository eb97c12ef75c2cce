/*
 * Turns JSON values into typed C++ values, or into errors that name what was found and what was
 * expected. Each Reader checks the stored JSON kind before taking the value, without converting
 * between kinds such as text and number. Failures go through invalid_type or invalid_value, both
 * built on describe, which shortens long strings so that the message stays bounded.
 */
#include "app/command_args.hpp"

#include <cmath>
#include <limits>

namespace corvalane::args {
namespace {

constexpr std::size_t kShownCharacters = 200;

// A text quoted and escaped as the reader's messages show it.
std::string quoted(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Unsigned, so bytes of 0x80 and above are not mistaken for control characters; they pass
  // through unchanged, which keeps UTF-8 sequences whole.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
          out += "}";
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// At most kShownCharacters of a text, quoted, with an ellipsis when cut: an
// error must not echo a value of any length.
std::string quoted_head(const std::string& text) {
  std::size_t end = 0;
  for (std::size_t shown = 0; end < text.size() && shown < kShownCharacters; ++shown) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;  // whole characters
  }
  if (end == text.size()) return quoted(text);
  // Cut first and escaped after, so no escape is split; the quoted form can therefore be longer
  // than the limit.
  std::string head = quoted(text.substr(0, end));
  head.insert(head.size() - 1, "\u2026");
  return head;
}

template <class Unsigned>
Result<Unsigned> read_unsigned(const Json& value, std::string_view expected) {
  // Unsigned is tested first because is_number_integer holds for unsigned numbers too.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // For u32, 4294967296 is refused here rather than wrapped to 0 by the cast; for u64 the test
    // cannot be true.
    if (number > std::numeric_limits<Unsigned>::max()) return invalid_value(value, expected);
    return static_cast<Unsigned>(number);
  }
  if (value.is_number_integer()) return invalid_value(value, expected);  // negative
  // Floats land here even when whole, so 1.0 is not read as an integer.
  return invalid_type(value, expected);
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      // Handled apart so that format_double gets finite numbers only.
      if (std::isnan(number)) return "floating point `NaN`";
      if (std::isinf(number)) return number > 0 ? "floating point `inf`" : "floating point `-inf`";
      return "floating point `" + format_double(number) + "`";
    }
    case Json::value_t::string: return "string " + quoted_head(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown";
  }
}

Error invalid_type(const Json& value, std::string_view expected) {
  return Error{"invalid type: " + describe(value) + ", expected " + std::string(expected)};
}

Error invalid_value(const Json& value, std::string_view expected) {
  return Error{"invalid value: " + describe(value) + ", expected " + std::string(expected)};
}

Result<std::string> Reader<std::string>::read(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> Reader<bool>::read(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::uint32_t> Reader<std::uint32_t>::read(const Json& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}

Result<std::uint64_t> Reader<std::uint64_t>::read(const Json& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

Result<double> Reader<double>::read(const Json& value) {
  // Integers pass as well: 3 reads as 3.0, and those beyond 2^53 may be rounded.
  if (!value.is_number()) return invalid_type(value, "f64");
  return value.get<double>();
}

Result<RecordFields> RecordFields::open(const Json& value, std::string_view record_name) {
  if (!value.is_object()) return invalid_type(value, "struct " + std::string(record_name));
  // Keeps a pointer, not a copy: value must outlive the returned RecordFields. The check above
  // means its lookups work on an object.
  return RecordFields(&value);
}

}  // namespace corvalane::args
