// The progress record that folder imports and starter-crate downloads both
// send on "corvalane-starter-crate", and the clock that spaces them out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/json_text.hpp"

namespace corvalane {

inline constexpr char kImportProgressEvent[] = "corvalane-starter-crate";

struct ImportProgress {
  std::string id;
  std::string crate_name;
  std::uint64_t received = 0;
  std::uint64_t total_bytes = 0;
  std::string state;  // "downloading", "unpacking", "done", "cancelled", "failed"
  std::optional<std::string> error;
};

// The wire form: the six keys in this order, "error" null when absent.
OrderedJson to_json(const ImportProgress& progress);

// The final record of an import that ended with `message`: "cancelled" when
// the message is exactly that, else "failed"; nothing received.
ImportProgress final_progress(std::string id, std::string crate_name, std::string message);

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
SteadyClock real_clock();

// Lets a record through when more than `interval` has passed since the last
// one let through (or since start).
class ProgressThrottle {
 public:
  ProgressThrottle(std::chrono::milliseconds interval, SteadyClock clock)
      : interval_(interval), clock_(std::move(clock)), last_(clock_()) {}

  bool due() {
    const auto now = clock_();
    if (now - last_ <= interval_) return false;
    last_ = now;
    return true;
  }

 private:
  std::chrono::milliseconds interval_;
  SteadyClock clock_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace corvalane
