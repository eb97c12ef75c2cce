/*
 * Carries a child's output from detached reader threads to one consumer. A reader splits its
 * stream into lines and queues them, then reports itself done; the consumer polls with take and
 * finishes with drain. The sender count given at construction must match the number of
 * start_reader calls, since drain waits for it to reach zero.
 */
#include "online_import/output_channel.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/utf8.hpp"

namespace corvalane::online_import {

void OutputChannel::send(OutputLine line) {
  {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
  }
  // Notified after the lock is released, so a woken consumer need not wait for it again.
  changed_.notify_all();
}

void OutputChannel::sender_done() {
  {
    std::lock_guard guard(lock_);
    --senders_;
  }
  changed_.notify_all();
}

std::vector<OutputLine> OutputChannel::take(std::chrono::milliseconds wait) {
  std::unique_lock guard(lock_);
  // A timeout is no error: the result is then empty. The test under the lock also catches lines
  // queued before the wait began.
  changed_.wait_for(guard, wait, [this] { return !lines_.empty(); });
  std::vector<OutputLine> out(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  lines_.clear();
  return out;
}

std::vector<OutputLine> OutputChannel::drain() {
  std::unique_lock guard(lock_);
  // Waits without a time limit and on the senders alone, so lines arriving meanwhile are collected
  // together at the end.
  changed_.wait(guard, [this] { return senders_ == 0; });
  std::vector<OutputLine> out(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  lines_.clear();
  return out;
}

void start_reader(int fd, bool from_stderr, std::shared_ptr<OutputChannel> channel) {
  auto read_all = [fd, from_stderr, channel] {
    std::string pending;
    char buffer[8192];
    const auto send_line = [&](std::string_view line) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      channel->send({from_stderr, lossy_utf8(line)});
    };
    while (true) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // End of stream and any read error other than an interruption end the loop alike.
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t start = 0;
      // Reading "ab\ncd" sends "ab" and keeps "cd"; a following "ef\n" then sends "cdef". Decoding
      // whole lines also keeps a character split between two reads intact.
      for (auto feed = pending.find('\n'); feed != std::string::npos; feed = pending.find('\n', start)) {
        send_line(std::string_view(pending).substr(start, feed - start));
        start = feed + 1;
      }
      pending.erase(0, start);
    }
    // Output that ends without a line feed still yields its last line.
    if (!pending.empty()) send_line(pending);
    ::close(fd);
    channel->sender_done();
  };
  try {
    std::thread(std::move(read_all)).detach();
  } catch (const std::system_error&) {
    // No thread: the stream goes unread; closing it ends the downloader's
    // writes with an error instead of a wait on a full pipe.
    ::close(fd);
    // Without this count the consumer's drain would wait forever for a reader that never ran.
    channel->sender_done();
  }
}

}  // namespace corvalane::online_import
