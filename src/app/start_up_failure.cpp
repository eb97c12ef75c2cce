/*
 * Runs work on a thread with a chosen stack size and waits for it; if the thread cannot be
 * created, the process ends with a message.
 */
#include "app/start_up_failure.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvalane {

void end_start_up(std::string_view what, std::string_view reason) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(reason.size()),
               reason.data());
  // _Exit runs no destructors or exit handlers, so buffered output is flushed here first.
  std::fflush(nullptr);
  std::_Exit(kStartUpFailureStatus);
}

void run_on_own_thread(std::size_t stack_bytes, const std::function<void()>& work, ThreadCreate create) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  auto body = [](void* data) -> void* {
    (*static_cast<const std::function<void()>*>(data))();
    return nullptr;
  };
  // Passing work by address holds because pthread_join below keeps this call waiting until body
  // returns.
  const int created = create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (created != 0) end_start_up("unable to create thread with 8MiB stack", std::strerror(created));
  pthread_join(thread, nullptr);
}

}  // namespace corvalane
