// Reading a command's arguments by key and kind. The texts follow the JSON
// reader the page's callers were written against: "invalid type: integer
// `1`, expected a string", "missing field `url`" and so on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "common/result.hpp"

namespace corvalane::args {

// "integer `-1`", "string \"17\"", "floating point `1.5`", "null", "map" …
// A string shows at most its first 200 characters, then "…" inside the quotes.
std::string describe(const Json& value);

Error invalid_type(const Json& value, std::string_view expected);
Error invalid_value(const Json& value, std::string_view expected);

// A JSON boolean that may be absent or null (read as false).
struct OptionalBool {
  bool value = false;
};

template <class T>
struct Reader;  // static Result<T> read(const Json&)

template <>
struct Reader<std::string> {
  static Result<std::string> read(const Json& value);
};

template <>
struct Reader<bool> {
  static Result<bool> read(const Json& value);
};

template <>
struct Reader<std::uint32_t> {
  static Result<std::uint32_t> read(const Json& value);
};

template <>
struct Reader<std::uint64_t> {
  static Result<std::uint64_t> read(const Json& value);
};

template <>
struct Reader<double> {
  static Result<double> read(const Json& value);
};

template <class T>
struct Reader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto item = Reader<T>::read(element);
      if (!item) return std::move(item).take_error();
      out.push_back(std::move(item).value());
    }
    return out;
  }
};

// A record read by its own field list: unknown keys are ignored, optional
// fields may be absent or null, a missing required field is an error.
class RecordFields {
 public:
  static Result<RecordFields> open(const Json& value, std::string_view record_name);

  template <class T>
  Result<T> required(const char* key) const {
    auto it = object_->find(key);
    if (it == object_->end()) return Error{std::string("missing field `") + key + "`"};
    return Reader<T>::read(*it);
  }

  template <class T>
  Result<std::optional<T>> optional(const char* key) const {
    auto it = object_->find(key);
    if (it == object_->end() || it->is_null()) return std::optional<T>{};
    auto value = Reader<T>::read(*it);
    if (!value) return std::move(value).take_error();
    return std::optional<T>(std::move(value).value());
  }

 private:
  explicit RecordFields(const Json* object) : object_(object) {}
  const Json* object_;
};

// Reads `key` of the argument object for `command`; a failure carries the
// whole argument error text.
template <class T>
Result<T> read_arg(const Json& arguments, const char* key, std::string_view command) {
  const auto failure = [&](const std::string& reason) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason};
  };
  const Json* value = nullptr;
  if (arguments.is_object()) {
    auto it = arguments.find(key);
    if (it != arguments.end()) value = &*it;
  }
  if constexpr (std::is_same_v<T, OptionalBool>) {
    if (value == nullptr || value->is_null()) return OptionalBool{false};
    auto flag = Reader<bool>::read(*value);
    if (!flag) return failure(flag.error());
    return OptionalBool{*flag};
  } else {
    if (value == nullptr) return failure("command " + std::string(command) + " missing required key " + key);
    auto read = Reader<T>::read(*value);
    if (!read) return failure(read.error());
    return read;
  }
}

}  // namespace corvalane::args
