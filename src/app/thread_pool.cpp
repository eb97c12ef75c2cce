#include "app/thread_pool.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

namespace corvalane {

ThreadPool::ThreadPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

ThreadPool::~ThreadPool() {
  std::unique_lock guard(lock_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(guard, [this] { return threads_ == 0; });
}

void ThreadPool::post(std::function<void()> job) {
  std::lock_guard guard(lock_);
  queue_.push_back(std::move(job));
  if (queue_.size() > idle_ && threads_ < max_threads_) {
    ++threads_;
    std::thread([this] { work(); }).detach();
  } else {
    wake_.notify_one();
  }
}

void ThreadPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    if (!queue_.empty()) {
      auto job = std::move(queue_.front());
      queue_.pop_front();
      guard.unlock();
      try {
        job();
      } catch (const std::exception& failure) {
        // Jobs answer their own failures; this only keeps the thread alive.
        std::fprintf(stderr, "[runtime] a job failed: %s\n", failure.what());
      } catch (...) {
        std::fprintf(stderr, "[runtime] a job failed\n");
      }
      guard.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = wake_.wait_for(guard, keep_alive_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken) break;
  }
  --threads_;
  ended_.notify_all();
}

Runtime::Runtime() : tasks(std::max(4u, std::thread::hardware_concurrency())), blocking(64) {}

}  // namespace corvalane
