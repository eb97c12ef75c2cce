// How start-up fails: as a failed main thread ends the process, with one line
// on the standard error stream and status 101.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace corvalane {

inline constexpr int kStartUpFailureStatus = 101;

// Writes "<what>: <reason>" and ends the process with status 101.
[[noreturn]] void end_start_up(std::string_view what, std::string_view reason);

using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Runs `work` on a thread of its own with a stack of `stack_bytes` and waits
// for it. A thread that cannot be created ends start-up with "unable to
// create thread with 8MiB stack" and the system's error. `create` is
// pthread_create but in tests.
void run_on_own_thread(std::size_t stack_bytes, const std::function<void()>& work,
                       ThreadCreate create = pthread_create);

}  // namespace corvalane
