// The downloader's output as lines, from its two reader threads to the worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvalane::online_import {

struct OutputLine {
  bool from_stderr = false;
  std::string text;  // without its line break; invalid UTF-8 replaced by U+FFFD
};

// Unbounded, so a reader never waits for the worker.
class OutputChannel {
 public:
  explicit OutputChannel(int senders) : senders_(senders) {}

  void send(OutputLine line);
  void sender_done();

  // Every line waiting now, after waiting up to `wait` for one to arrive
  // (the whole wait once the senders are done).
  std::vector<OutputLine> take(std::chrono::milliseconds wait);
  // Every remaining line, once all senders are done.
  std::vector<OutputLine> drain();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<OutputLine> lines_;
  int senders_;
};

// Reads `fd` to its end on a thread of its own, sending each line (a carriage
// return before the line feed dropped), then closes it. Lines are decoded
// lossily: a line that is not UTF-8 never ends the reading early, so the
// downloader never blocks on a full pipe.
void start_reader(int fd, bool from_stderr, std::shared_ptr<OutputChannel> channel);

}  // namespace corvalane::online_import
