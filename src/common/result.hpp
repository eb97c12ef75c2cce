// A command's value or the error text the page will show.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvalane {

// A type of its own, so that Result<std::string> can tell a value from an error text.
struct Error {
  std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  // Being implicit, these two let a function return either a plain value or an Error directly.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}          // NOLINT: implicit by design
  Result(Error failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Check ok() before calling this: std::get throws std::bad_variant_access when an Error is held,
  // and error() does the same when a value is held.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).text; }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// A variant cannot hold void, so success is a flag here. It starts out true, which makes `return
// {};` mean success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error failure) : failure_(std::move(failure)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Gives an empty text on success, where the general template throws.
  const std::string& error() const { return failure_.text; }
  Error take_error() && { return std::move(failure_); }

 private:
  Error failure_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace corvalane
