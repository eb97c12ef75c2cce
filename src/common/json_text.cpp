/*
 * Writes JSON trees as text and parses text into an ordered tree. Both json_text overloads share
 * the recursive write_value, which passes strings to append_escaped and floating-point numbers to
 * format_double. For parsing, the library's SAX parser reports values, keys and brackets to
 * StrictDomBuilder, which attaches each value to the innermost open container. The builder ends
 * the parse by returning false, leaving the reason in failure_ for parse_json_strict to return.
 */
#include "common/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace corvalane {
namespace {

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // The byte is read as unsigned because, where char is signed, UTF-8 bytes from 0x80 up would be
  // negative and fall into the control-character branch.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          // The two halves of the byte become the last two hex digits, so 0x1f ends in "1f".
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// `depth` is the level of the value's own closing bracket; its members sit one level deeper. The
// opening bracket is never indented here, as the caller has already written the indent or the key
// before it. Recursion goes as deep as the tree is nested.
template <class J>
void write_value(std::string& out, const J& value, JsonStyle style, int depth) {
  const bool pretty = style == JsonStyle::pretty;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(value.template get<std::int64_t>()); break;
    // Unsigned numbers are fetched as such, because those above the signed 64-bit maximum would
    // come out negative.
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(value.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: out += format_double(value.template get<double>()); break;
    case nlohmann::json::value_t::string: append_escaped(out, value.template get_ref<const std::string&>()); break;
    // This exception leaves json_text, so a tree given to it must hold no binary value.
    case nlohmann::json::value_t::binary: throw std::invalid_argument("binary values have no JSON text");
    case nlohmann::json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) {
          out.push_back('\n');
          indent(out, depth + 1);
        }
        write_value(out, element, style, depth + 1);
      }
      if (pretty) {
        out.push_back('\n');
        indent(out, depth);
      }
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        break;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) {
          out.push_back('\n');
          indent(out, depth + 1);
        }
        append_escaped(out, it.key());
        out += pretty ? ": " : ":";
        write_value(out, it.value(), style, depth + 1);
      }
      if (pretty) {
        out.push_back('\n');
        indent(out, depth);
      }
      out.push_back('}');
      break;
    }
  }
}

// Builds the parsed value as the library's own parser would, refusing a key
// that occurs twice in one object. Each step costs the same however long the
// text: keys are looked up in a hash set once an object has more than a few,
// and members are appended without the ordered map's linear search (the key
// is known to be new).
class StrictDomBuilder {
 public:
  explicit StrictDomBuilder(OrderedJson& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(OrderedJson::number_integer_t value) { return add(value); }
  bool number_unsigned(OrderedJson::number_unsigned_t value) { return add(value); }
  bool number_float(OrderedJson::number_float_t value, const OrderedJson::string_t& /*text*/) { return add(value); }
  bool string(OrderedJson::string_t& value) { return add(std::move(value)); }
  bool binary(OrderedJson::binary_t& value) { return add(OrderedJson::binary(std::move(value))); }
  bool start_object(std::size_t /*elements*/) { return open(OrderedJson::object()); }
  bool start_array(std::size_t /*elements*/) { return open(OrderedJson::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(OrderedJson::string_t& name) {
    Open& object = open_.back();
    const auto& members = object.value->get_ref<const OrderedJson::object_t&>();
    bool repeated = false;
    // The first 16 keys of an object are compared one by one. The 17th finds 16 members, copies
    // their names into the set, and from then on a single insert both checks and records each key.
    if (members.size() < kLinearKeys) {
      repeated = std::any_of(members.begin(), members.end(), [&](const auto& member) { return member.first == name; });
    } else {
      if (object.keys.empty()) {
        for (const auto& member : members) object.keys.insert(member.first);
      }
      repeated = !object.keys.insert(name).second;
    }
    if (repeated) {
      failure_ = "duplicate field `" + name + "`";
      return false;
    }
    // The name waits here until place() attaches the value that follows. One slot is enough even
    // for nested objects: opening a container uses up its key before any inner key arrives.
    key_ = std::move(name);
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& failure) {
    failure_ = failure.what();
    return false;
  }

  const std::string& failure() const { return failure_; }

 private:
  static constexpr std::size_t kLinearKeys = 16;

  struct Open {
    OrderedJson* value;
    std::unordered_set<std::string> keys;  // filled once the object outgrows a linear scan
  };

  // Places a finished or newly opened value where the text puts it. A
  // container's address stays valid while it is open: nothing is added to
  // its parent until it closes.
  OrderedJson* place(OrderedJson&& value) {
    // No open container means this is the outermost value, which goes straight into the caller's
    // root.
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    OrderedJson& parent = *open_.back().value;
    if (parent.is_array()) {
      auto& elements = parent.get_ref<OrderedJson::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    auto& members = parent.get_ref<OrderedJson::object_t&>();
    members.emplace_back(std::move(key_), std::move(value));  // the vector's own append: no search
    return &members.back().second;
  }

  template <class T>
  bool add(T&& value) {
    place(OrderedJson(std::forward<T>(value)));
    return true;
  }
  bool open(OrderedJson&& container) {
    // place() runs while the parent is still last in open_, since the argument is built before
    // push_back adds the new entry. The stored pointer leads into the tree, so it survives a
    // reallocation of open_ itself.
    open_.push_back(Open{place(std::move(container)), {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  OrderedJson& root_;
  std::vector<Open> open_;
  std::string key_;
  std::string failure_;
};

}  // namespace

// Takes the shortest digits and the exponent from to_chars, then lays them out as a plain decimal
// or with an exponent, depending on where the point falls. JSON has no infinity or NaN, hence
// "null". The sign is written first, so the rest works on digits alone; negative zero gives
// "-0.0".
std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // Shortest scientific form: "d.ddde±XX" with the fewest digits that round-trip.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)ec;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const auto e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::stoi(std::string(text.substr(e_pos + 1)));
  const int length = static_cast<int>(digits.size());
  // For 12.5 the text is "1.25e+01": digits "125", exponent 1, so two digits stand before the
  // point.
  const int point = exponent + 1;  // digits before the decimal point

  if (point >= length && point <= 16) {
    // Integral values: 1200 has digits "12" and point 4, so two zeros are added to give "1200.0".
    // The largest power of ten written this way is 1e15, with point 16; 1e16 takes the exponent
    // form.
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: "125" with point 2 splits into "12.5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Small values: 0.00125 has point -2, so two zeros precede "125". The range ends at point -4,
    // which is 0.00001; 0.000001 becomes "1e-6".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // One digit goes before the point, and a single-digit value gets no point at all. to_string
    // writes the exponent without a plus sign or padding, as in "1.5e300".
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
  return out;
}

// A plain cast would expose the float's binary error: 0.1f would print as 0.10000000149011612.
// Writing it as "0.1" and reading that back as a double gives 0.1.
double widen_float(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  double wide = 0;
  std::from_chars(buffer, end, wide);
  return wide;
}

void append_json_string(std::string& out, std::string_view text) { append_escaped(out, text); }

std::string json_text(const Json& value, JsonStyle style) {
  std::string out;
  write_value(out, value, style, 0);
  return out;
}

std::string json_text(const OrderedJson& value, JsonStyle style) {
  std::string out;
  write_value(out, value, style, 0);
  return out;
}

Result<OrderedJson> parse_json_strict(std::string_view text) {
  OrderedJson parsed;
  StrictDomBuilder builder(parsed);
  try {
    // A false result comes from a repeated key or a syntax error, and both have set the builder's
    // failure text. The partly filled tree is dropped with this function's locals.
    if (!OrderedJson::sax_parse(text.begin(), text.end(), &builder)) return Error{builder.failure()};
  } catch (const std::exception& failure) {
    return Error{failure.what()};
  }
  return parsed;
}

}  // namespace corvalane
