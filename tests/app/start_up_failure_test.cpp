// Start-up that cannot go on ends with one line and status 101, never with
// another program's text or a signal.
#include "app/start_up_failure.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace corvalane {
namespace {

// 8 times 2^20, or 8388608 bytes; the message below shows it as 8MiB.
constexpr std::size_t kStack = std::size_t{8} << 20;

TEST(StartUpFailure, AThreadThatCannotBeCreatedEndsWithTheSystemsErrorAndStatus101) {
  // Takes the place of pthread_create and, like it, returns the error number instead of setting
  // errno.
  const ThreadCreate refuses = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
  // anchored pattern allows no other text on stderr.
  EXPECT_EXIT(run_on_own_thread(
                  kStack, [] {}, refuses),
              ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: Resource temporarily unavailable\n$");

  std::size_t stack = 0;
  // The body writes to a local of the test, which is read as soon as the call returns; the call
  // must therefore wait for the thread to finish.
  run_on_own_thread(kStack, [&stack] {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attributes, &stack), 0);
    pthread_attr_destroy(&attributes);
  });
  // At least, not exactly, since the system may round a stack size up.
  EXPECT_GE(stack, kStack);
}

// Without a display GTK would print its own text and exit with 1.
TEST(StartUpFailure, WithoutADisplayTheConsoleSaysWhyAndEndsWith101) {
  testing::TempHome home;
  std::optional<std::string> saved[2];
  const char* names[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
  for (int i = 0; i < 2; ++i) {
    // Copied before the variable is removed. An unset variable stays nullopt, so it isn't later
    // restored as an empty one.
    if (const char* value = std::getenv(names[i])) saved[i] = value;
    ::unsetenv(names[i]);
  }
  const auto result = testing::run_process({CORVALANE_APP_PATH}, home.path().string());
  for (int i = 0; i < 2; ++i) {
    if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);
  }
  EXPECT_EQ(result.status, 101) << result.err;
  EXPECT_TRUE(result.err.starts_with("error while running Corvalane: ")) << result.err;
  // The wording after the fixed prefix is left open, as long as it mentions the display.
  EXPECT_NE(result.err.find("display"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace corvalane
