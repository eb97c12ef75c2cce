// A pool of worker threads that grows on demand up to a limit and lets idle
// threads go after a while. The runtime has two: one for tasks, one for
// blocking work, so a long decode never holds up a short library command.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace corvalane {

class ThreadPool {
 public:
  ThreadPool(std::size_t max_threads, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Runs every job already posted, then joins every thread: when it returns,
  // no thread of the pool runs any code, not even its thread-local cleanup,
  // so a process exit after it never races them.
  ~ThreadPool();

  void post(std::function<void()> job);

 private:
  void work();
  // The threads that left work(), to be joined outside the lock.
  std::vector<std::thread> take_finished();

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> threads_;         // every thread not yet joined
  std::vector<std::thread::id> finished_;  // of them, those that left work()
  std::size_t running_ = 0;                // threads inside work()
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The application's asynchronous runtime. A task never waits on the blocking
// pool (a waiting thread is lost to its pool): blocking work is posted
// straight to the blocking pool.
struct Runtime {
  ThreadPool tasks;
  ThreadPool blocking;

  Runtime();
};

}  // namespace corvalane
