// The pools' threads end before the pool does: a process that exits after
// destroying its runtime never races a thread still tearing down its
// thread-local state (OpenSSL's, for one).
#include "app/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace corvalane {
namespace {

// Thread-local state whose teardown at thread exit takes a while.
struct SlowTeardown {
  std::atomic<bool>* torn_down;
  ~SlowTeardown() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    torn_down->store(true);
  }
};

TEST(ThreadPool, DestroyingThePoolWaitsForEveryThreadsThreadLocalTeardown) {
  const struct {
    const char* name;
    std::chrono::milliseconds keep_alive;
    std::chrono::milliseconds pause;  // before the pool goes
  } cases[] = {
      {"busy thread", std::chrono::seconds(10), std::chrono::milliseconds(0)},
      {"thread gone idle", std::chrono::milliseconds(1), std::chrono::milliseconds(20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> torn_down{false};
    {
      ThreadPool pool(2, c.keep_alive);
      std::promise<void> ran;
      pool.post([&] {
        thread_local SlowTeardown state{&torn_down};
        ran.set_value();
      });
      ran.get_future().wait();
      std::this_thread::sleep_for(c.pause);
    }
    EXPECT_TRUE(torn_down.load());
  }
}

}  // namespace
}  // namespace corvalane
