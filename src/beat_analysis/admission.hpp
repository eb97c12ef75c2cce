// Admission of analyses: only a few children run at once (one more for a deck
// that waits), and two requests for the same file never run side by side.
#pragma once

#include <optional>
#include <string>

namespace corvalane::beat_analysis {

// Half the processors, clamped to 1..2 (1 when unknown), plus 1 for priority.
[[nodiscard]] unsigned admission_limit(std::optional<unsigned> processors, bool priority);

// The processors available for parallel work, when the system can tell.
[[nodiscard]] std::optional<unsigned> available_processors();

// A held slot; releasing it (on destruction) wakes every waiter.
class Slot {
 public:
  explicit Slot(std::string key) : key_(std::move(key)) {}
  Slot(Slot&& other) noexcept : key_(std::move(other.key_)), held_(other.held_) { other.held_ = false; }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  Slot& operator=(Slot&&) = delete;
  ~Slot();

 private:
  std::string key_;
  bool held_ = true;
};

// Blocks until fewer than `limit` requests hold a slot and none holds `key`.
[[nodiscard]] Slot admit(const std::string& key, unsigned limit);

}  // namespace corvalane::beat_analysis
