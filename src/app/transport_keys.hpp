// The native transport-key monitor's decisions: which key events the deck and
// console keys take away from the web view and send to the page as
// "corvalane-transport-key". Independent of the window system, so the rules
// can be tested without a display.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "common/json_text.hpp"

namespace corvalane {

inline constexpr char kTransportKeyEvent[] = "corvalane-transport-key";

struct TransportKey {
  const char* key;   // label: upper-case letter, digit, punctuation or arrow name
  const char* code;  // the web platform's physical key name
};

// Keys are matched by X hardware keycode (evdev code + 8): the physical key,
// whatever the keyboard layout, like the web's `code`.
const TransportKey* transport_key_for_keycode(unsigned keycode);

struct NativeTransportKey {
  std::string key;
  std::string code;
  bool shift = false;
  std::string phase;  // "down" or "up"
  std::uint64_t sequence = 0;
};

OrderedJson to_json(const NativeTransportKey& key);

struct KeyEventFacts {
  bool press;
  unsigned keycode;
  bool shift;
  bool control;
  bool alt;
  bool super;
};

class TransportKeyMonitor {
 public:
  // Nothing when the event goes on to the web view; otherwise the event is
  // consumed, and the key to emit is returned unless it was a repeat.
  struct Decision {
    bool consume = false;
    std::optional<NativeTransportKey> emit;
  };

  Decision on_key(const KeyEventFacts& event);

  // GTK has no repeat flag: a press of a key already held is a repeat. A
  // window that loses the focus will not see the releases.
  void on_focus_out() { held_.clear(); }

 private:
  std::set<unsigned> held_;
};

// SEQUENCE: numbers the emitted events of one run, from 1.
inline std::atomic<std::uint64_t> TRANSPORT_KEY_SEQUENCE{1};  // NOLINT: process-wide by design

}  // namespace corvalane
