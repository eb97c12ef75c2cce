#include "app/transport_keys.hpp"

#include <gtest/gtest.h>

#include "app/native_shortcuts.hpp"

namespace corvalane {
namespace {

constexpr unsigned kA = 38;
constexpr unsigned kJ = 44;
constexpr unsigned kSpace = 65;
constexpr unsigned kDigit5 = 14;

KeyEventFacts press(unsigned keycode) { return {true, keycode, false, false, false, false}; }
KeyEventFacts release(unsigned keycode) { return {false, keycode, false, false, false, false}; }

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NATIVE_SHORTCUTS_ENABLED = true;
    TRANSPORT_KEY_SEQUENCE = 1;
  }
  void TearDown() override { NATIVE_SHORTCUTS_ENABLED = true; }
  TransportKeyMonitor monitor;
};

TEST(TransportKeyTable, HoldsTheDeckKeysOnly) {
  const struct {
    unsigned keycode;
    const char* key;
    const char* code;
  } rows[] = {{38, "A", "KeyA"},   {47, ";", "Semicolon"},      {34, "[", "BracketLeft"}, {19, "0", "Digit0"},
              {13, "4", "Digit4"}, {111, "ArrowUp", "ArrowUp"}, {60, ".", "Period"},      {61, "/", "Slash"}};
  for (const auto& row : rows) {
    const TransportKey* key = transport_key_for_keycode(row.keycode);
    ASSERT_NE(key, nullptr) << row.keycode;
    EXPECT_STREQ(key->key, row.key);
    EXPECT_STREQ(key->code, row.code);
  }
  // Space, Tab, Return, Escape, quote, backslash and digits 5 to 9 always reach the page.
  for (unsigned keycode : {65u, 23u, 36u, 9u, 48u, 51u, 14u, 15u, 16u, 17u, 18u}) {
    EXPECT_EQ(transport_key_for_keycode(keycode), nullptr) << keycode;
  }
}

TEST_F(MonitorTest, AHeldKeyGivesOneDownAndOneUp) {
  const auto down = monitor.on_key(press(kJ));
  ASSERT_TRUE(down.consume && down.emit);
  EXPECT_EQ(json_text(to_json(*down.emit)), R"({"key":"J","code":"KeyJ","shift":false,"phase":"down","sequence":1})");
  for (int repeat = 0; repeat < 20; ++repeat) {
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
  for (auto facts :
       {KeyEventFacts{true, kA, false, true, false, false}, KeyEventFacts{true, kA, false, false, true, false},
        KeyEventFacts{true, kA, false, false, false, true}, press(kSpace), press(kDigit5)}) {
    const auto decision = monitor.on_key(facts);
    EXPECT_FALSE(decision.consume);
    EXPECT_FALSE(decision.emit.has_value());
  }
  EXPECT_EQ(TRANSPORT_KEY_SEQUENCE.load(), 1u);
  const auto shifted = monitor.on_key({true, kA, true, false, false, false});
  ASSERT_TRUE(shifted.emit);
  EXPECT_TRUE(shifted.emit->shift);
  EXPECT_EQ(shifted.emit->key, "A");
}

TEST_F(MonitorTest, ReleaseAfterAModifiedPressIsStillSent) {
  EXPECT_FALSE(monitor.on_key({true, kA, false, false, false, true}).consume);  // Super+A reaches the page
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
  monitor.on_focus_out();
  EXPECT_TRUE(monitor.on_key(press(kA)).emit.has_value());  // a fresh press, not a repeat
}

}  // namespace
}  // namespace corvalane
