#include "beat_analysis/admission.hpp"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace corvalane::beat_analysis {
namespace {

struct SlotTable {
  std::vector<std::string> in_flight;  // keys of the admitted requests, in admission order
  unsigned active = 0;
};

// Held only for the bookkeeping, never while probing or running a child.
std::mutex SLOTS;
std::condition_variable SLOT_FREED;
SlotTable table;

}  // namespace

unsigned admission_limit(std::optional<unsigned> processors, bool priority) {
  const unsigned base = processors ? std::clamp(*processors / 2, 1U, 2U) : 1U;
  return base + (priority ? 1U : 0U);
}

std::optional<unsigned> available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  const int count = CPU_COUNT(&set);
  if (count <= 0) return std::nullopt;
  return static_cast<unsigned>(count);
}

Slot admit(const std::string& key, unsigned limit) {
  std::unique_lock guard(SLOTS);
  SLOT_FREED.wait(guard, [&] {
    return table.active < limit &&
           std::find(table.in_flight.begin(), table.in_flight.end(), key) == table.in_flight.end();
  });
  ++table.active;
  table.in_flight.push_back(key);
  return Slot(key);
}

Slot::~Slot() {
  if (!held_) return;
  {
    std::lock_guard guard(SLOTS);
    --table.active;
    std::erase(table.in_flight, key_);
  }
  SLOT_FREED.notify_all();
}

}  // namespace corvalane::beat_analysis
