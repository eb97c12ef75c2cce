// JSON text in the forms our files and events are compared by: compact or
// two-space pretty, UTF-8 left unescaped, and every double in its shortest
// round-trip form (an integral value keeps ".0", as in 128.0).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace corvalane {

using Json = nlohmann::json;                 // keys sorted
using OrderedJson = nlohmann::ordered_json;  // keys in insertion order

enum class JsonStyle { compact, pretty };

std::string json_text(const Json& value, JsonStyle style = JsonStyle::compact);
std::string json_text(const OrderedJson& value, JsonStyle style = JsonStyle::compact);

// Shortest text that reads back to the same double; "null" when not finite.
std::string format_double(double value);

// The double nearest the shortest decimal form of a float, so that a 32-bit
// value (an import item's progress) is written as it would be as a float.
double widen_float(float value);

// Appends `text` as a JSON string: quotes, backslashes and control
// characters escaped, UTF-8 as it stands. For writers that skip the tree.
void append_json_string(std::string& out, std::string_view text);

// Parses a whole JSON text; refuses a key that occurs twice in one object,
// invalid UTF-8 and anything after the value.
Result<OrderedJson> parse_json_strict(std::string_view text);

}  // namespace corvalane
