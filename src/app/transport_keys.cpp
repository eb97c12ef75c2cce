#include "app/transport_keys.hpp"

#include "app/native_shortcuts.hpp"

namespace corvalane {
namespace {

struct Row {
  unsigned keycode;
  TransportKey key;
};

// The 41 deck and console keys. Digits 5 to 9, Space, Tab, Return, Escape,
// quote and backslash are deliberately absent: they always reach the page.
constexpr Row kKeyTable[] = {
    {38, {"A", "KeyA"}},
    {39, {"S", "KeyS"}},
    {40, {"D", "KeyD"}},
    {41, {"F", "KeyF"}},
    {43, {"H", "KeyH"}},
    {42, {"G", "KeyG"}},
    {52, {"Z", "KeyZ"}},
    {53, {"X", "KeyX"}},
    {54, {"C", "KeyC"}},
    {55, {"V", "KeyV"}},
    {56, {"B", "KeyB"}},
    {24, {"Q", "KeyQ"}},
    {25, {"W", "KeyW"}},
    {26, {"E", "KeyE"}},
    {27, {"R", "KeyR"}},
    {29, {"Y", "KeyY"}},
    {28, {"T", "KeyT"}},
    {10, {"1", "Digit1"}},
    {11, {"2", "Digit2"}},
    {12, {"3", "Digit3"}},
    {13, {"4", "Digit4"}},
    {19, {"0", "Digit0"}},
    {35, {"]", "BracketRight"}},
    {32, {"O", "KeyO"}},
    {30, {"U", "KeyU"}},
    {34, {"[", "BracketLeft"}},
    {31, {"I", "KeyI"}},
    {33, {"P", "KeyP"}},
    {46, {"L", "KeyL"}},
    {44, {"J", "KeyJ"}},
    {45, {"K", "KeyK"}},
    {47, {";", "Semicolon"}},
    {59, {",", "Comma"}},
    {61, {"/", "Slash"}},
    {57, {"N", "KeyN"}},
    {58, {"M", "KeyM"}},
    {60, {".", "Period"}},
    {113, {"ArrowLeft", "ArrowLeft"}},
    {114, {"ArrowRight", "ArrowRight"}},
    {116, {"ArrowDown", "ArrowDown"}},
    {111, {"ArrowUp", "ArrowUp"}},
};

}  // namespace

const TransportKey* transport_key_for_keycode(unsigned keycode) {
  for (const auto& row : kKeyTable) {
    if (row.keycode == keycode) return &row.key;
  }
  return nullptr;
}

OrderedJson to_json(const NativeTransportKey& key) {
  OrderedJson out = OrderedJson::object();
  out["key"] = key.key;
  out["code"] = key.code;
  out["shift"] = key.shift;
  out["phase"] = key.phase;
  out["sequence"] = key.sequence;
  return out;
}

TransportKeyMonitor::Decision TransportKeyMonitor::on_key(const KeyEventFacts& event) {
  // A release is always forgotten, so a key released while the flag was off
  // cannot look held later.
  const bool was_held = event.press ? held_.contains(event.keycode) : held_.erase(event.keycode) > 0;
  if (!NATIVE_SHORTCUTS_ENABLED.load()) return {};
  if (event.control || event.alt || event.super) return {};
  const TransportKey* key = transport_key_for_keycode(event.keycode);
  if (key == nullptr) return {};
  if (event.press) {
    if (was_held) return {.consume = true, .emit = std::nullopt};  // auto-repeat: swallowed, not sent
    held_.insert(event.keycode);
  }
  NativeTransportKey emitted{key->key, key->code, event.shift, event.press ? "down" : "up",
                             TRANSPORT_KEY_SEQUENCE.fetch_add(1)};
  return {.consume = true, .emit = std::move(emitted)};
}

}  // namespace corvalane
