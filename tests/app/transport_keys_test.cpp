/*
 * Checks the keycode table and the monitor that turns key presses into numbered down and up
 * messages. The table test walks keycodes 0 to 511 against a written-out list. The monitor tests
 * feed hand-made key facts to on_key and read two answers: consume, which keeps the key from the
 * page, and emit, the message to send if there is one. The on/off switch and the sequence counter
 * are globals, so the fixture resets them before each test, while held keys live in the monitor
 * itself.
 */
#include "app/transport_keys.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app/native_shortcuts.hpp"

namespace corvalane {
namespace {

// The first two keys are in the deck table; Space and 5 are not and stand for keys the page must
// receive.
constexpr unsigned kA = 38;
constexpr unsigned kJ = 44;
constexpr unsigned kSpace = 65;
constexpr unsigned kDigit5 = 14;

// The initialiser is positional: pressed or released, keycode, shift, then three other modifiers,
// the last being Super.
KeyEventFacts press(unsigned keycode) { return {true, keycode, false, false, false, false}; }
KeyEventFacts release(unsigned keycode) { return {false, keycode, false, false, false, false}; }

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NATIVE_SHORTCUTS_ENABLED = true;
    // The counter holds the next number to give out: from 1, the first message carries 1 and the
    // second 2.
    TRANSPORT_KEY_SEQUENCE = 1;
  }
  void TearDown() override { NATIVE_SHORTCUTS_ENABLED = true; }
  // A new fixture is built for each test, so no held key carries over from the one before.
  TransportKeyMonitor monitor;
};

TEST(TransportKeyTable, HoldsTheDeckKeysOnly) {
  struct Expected {
    const char* key;
    const char* code;
  };
  // X keycodes (evdev + 8) of the physical keys, as a US keyboard names them.
  const std::map<unsigned, Expected> table = {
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
  // Every other key (Space, Tab, Return, Escape, quote, backslash, digits 5 to 9, the
  // function keys…) always reaches the page.
  for (unsigned keycode = 0; keycode < 512; ++keycode) {
    const TransportKey* key = transport_key_for_keycode(keycode);
    const auto row = table.find(keycode);
    // A null answer is required here, so an entry added to the table without a row above fails
    // just as a lost entry does.
    if (row == table.end()) {
      EXPECT_EQ(key, nullptr) << keycode;
      continue;
    }
    if (key == nullptr) {
      // Reports and moves on: the pointer must not be read, and the remaining keycodes are still
      // worth checking.
      ADD_FAILURE() << "keycode " << keycode << " is not in the table";
      continue;
    }
    EXPECT_STREQ(key->key, row->second.key) << keycode;
    EXPECT_STREQ(key->code, row->second.code) << keycode;
  }
}

TEST_F(MonitorTest, AHeldKeyGivesOneDownAndOneUp) {
  const auto down = monitor.on_key(press(kJ));
  ASSERT_TRUE(down.consume && down.emit);
  EXPECT_EQ(json_text(to_json(*down.emit)), R"({"key":"J","code":"KeyJ","shift":false,"phase":"down","sequence":1})");
  for (int repeat = 0; repeat < 20; ++repeat) {
    // Auto-repeat shows up as more presses with no release between them. Each is kept from the
    // page but takes no number, which is why the release below carries 2 and not 22.
    const auto again = monitor.on_key(press(kJ));
    EXPECT_TRUE(again.consume);
    EXPECT_FALSE(again.emit.has_value());
  }
  const auto up = monitor.on_key(release(kJ));
  ASSERT_TRUE(up.emit);
  EXPECT_EQ(up.emit->phase, "up");
  EXPECT_EQ(up.emit->sequence, 2u);
}

TEST_F(MonitorTest, ModifiersAndOtherKeysGoToThePage) {
  // The key A with each modifier except shift, then two keys outside the table.
  for (auto facts :
       {KeyEventFacts{true, kA, false, true, false, false}, KeyEventFacts{true, kA, false, false, true, false},
        KeyEventFacts{true, kA, false, false, false, true}, press(kSpace), press(kDigit5)}) {
    const auto decision = monitor.on_key(facts);
    EXPECT_FALSE(decision.consume);
    EXPECT_FALSE(decision.emit.has_value());
  }
  EXPECT_EQ(TRANSPORT_KEY_SEQUENCE.load(), 1u);
  // Shift alone does not pass the key to the page; it travels as a flag and the name stays "A".
  // The three modified presses of A above were never released, so this also shows that a press
  // left to the page is not remembered as held.
  const auto shifted = monitor.on_key({true, kA, true, false, false, false});
  ASSERT_TRUE(shifted.emit);
  EXPECT_TRUE(shifted.emit->shift);
  EXPECT_EQ(shifted.emit->key, "A");
}

TEST_F(MonitorTest, ReleaseAfterAModifiedPressIsStillSent) {
  EXPECT_FALSE(monitor.on_key({true, kA, false, false, false, true}).consume);  // Super+A reaches the page
  // No down was sent for this key, yet its up is: a release does not depend on a recorded press.
  const auto up = monitor.on_key(release(kA));
  ASSERT_TRUE(up.emit);
  EXPECT_EQ(up.emit->phase, "up");
}

TEST_F(MonitorTest, SwitchedOffKeysReachThePageWithoutUsingNumbers) {
  NATIVE_SHORTCUTS_ENABLED = false;
  EXPECT_FALSE(monitor.on_key(press(kA)).consume);
  EXPECT_FALSE(monitor.on_key(release(kA)).consume);
  NATIVE_SHORTCUTS_ENABLED = true;
  const auto next = monitor.on_key(press(kA));
  ASSERT_TRUE(next.emit);
  EXPECT_EQ(next.emit->sequence, 1u);  // no gap
}

TEST_F(MonitorTest, FocusLossForgetsHeldKeys) {
  ASSERT_TRUE(monitor.on_key(press(kA)).emit);
  // The release may go to another window. If the key stayed marked as held, the next real press
  // would be swallowed as a repeat.
  monitor.on_focus_out();
  EXPECT_TRUE(monitor.on_key(press(kA)).emit.has_value());  // a fresh press, not a repeat
}

}  // namespace
}  // namespace corvalane
