// GTK and WebKit objects may only be touched on the main thread.
#pragma once

#include <functional>

namespace corvalane::shell {

// Runs `work` on the main loop's thread: at once when already there,
// otherwise as soon as the loop is idle.
void on_main_thread(std::function<void()> work);

}  // namespace corvalane::shell
