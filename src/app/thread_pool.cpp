#include "app/thread_pool.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace corvalane {

ThreadPool::ThreadPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

ThreadPool::~ThreadPool() {
  std::list<std::thread> threads;
  {
    std::unique_lock guard(lock_);
    stopping_ = true;
    wake_.notify_all();
    ended_.wait(guard, [this] { return running_ == 0; });
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
}

std::vector<std::thread> ThreadPool::take_finished() {
  std::vector<std::thread> out;
  for (const auto id : finished_) {
    const auto it = std::find_if(threads_.begin(), threads_.end(), [&](const auto& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    out.push_back(std::move(*it));
    threads_.erase(it);
  }
  finished_.clear();
  return out;
}

void ThreadPool::post(std::function<void()> job) {
  std::vector<std::thread> finished;
  {
    std::lock_guard guard(lock_);
    finished = take_finished();
    queue_.push_back(std::move(job));
    if (queue_.size() > idle_ && running_ < max_threads_) {
      threads_.emplace_back([this] { work(); });
      ++running_;
    } else {
      wake_.notify_one();
    }
  }
  // Threads that let themselves go when idle are joined here, so they do
  // not pile up over a long run.
  for (auto& thread : finished) thread.join();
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
  finished_.push_back(std::this_thread::get_id());
  --running_;
  ended_.notify_all();
}

Runtime::Runtime() : tasks(std::max(4u, std::thread::hardware_concurrency())), blocking(64) {}

}  // namespace corvalane
