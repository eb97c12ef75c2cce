#include "beat_analysis/decode/decode_ahead.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "beat_analysis/decode/audio_decoder.hpp"

namespace corvalane::decode {
namespace {

// One decoded buffer, copied: channel c's frames start at c x frames.
struct Block {
  std::vector<float> samples;
  std::vector<const float*> planes;
  std::size_t frames = 0;
  int sample_rate = 0;

  PlanarAudio view() {
    planes.resize(samples.size() / std::max<std::size_t>(frames, 1));
    for (std::size_t c = 0; c < planes.size(); ++c) planes[c] = samples.data() + c * frames;
    return PlanarAudio{planes.data(), static_cast<int>(planes.size()), frames, sample_rate};
  }
};

// The hand-over from the decoder thread (the producer) to the caller's sink.
class BlockQueue final : public AudioSink {
 public:
  explicit BlockQueue(std::size_t limit) : limit_(limit) {}

  Status start(const StreamInfo& info) override {
    const std::lock_guard lock(mutex_);
    info_ = info;
    changed_.notify_all();
    return {};
  }

  Status write(const PlanarAudio& audio) override {
    const std::size_t count = audio.frames * static_cast<std::size_t>(audio.channel_count);
    std::unique_lock lock(mutex_);
    // One buffer is always let through, however large: the limit bounds the
    // backlog, not the size of a buffer.
    changed_.wait(lock, [&] { return stopped_ || queued_ == 0 || queued_ + count <= limit_; });
    if (stopped_) return Error{"decoding stopped"};  // the sink's own error is the one reported
    Block block;
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    block.samples.resize(count);
    for (int c = 0; c < audio.channel_count; ++c) {
      std::copy_n(audio.channels[c], audio.frames,
                  block.samples.begin() + static_cast<std::ptrdiff_t>(c * audio.frames));
    }
    block.frames = audio.frames;
    block.sample_rate = audio.sample_rate;
    lock.lock();
    queued_ += count;
    blocks_.push_back(std::move(block));
    changed_.notify_all();
    return {};
  }

  void finish(Status result) {
    const std::lock_guard lock(mutex_);
    result_ = std::move(result);
    changed_.notify_all();
  }

  // The sink failed: the decoder gives up at its next buffer.
  void stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  // Hands each event to `sink` in order; returns the first failure, the
  // sink's or the decoder's.
  Status deliver(AudioSink& sink) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return info_.has_value() || result_.has_value(); });
    if (info_) {
      const StreamInfo info = *info_;
      lock.unlock();
      if (auto started = sink.start(info); !started) return started;
      lock.lock();
    }
    for (;;) {
      changed_.wait(lock, [&] { return !blocks_.empty() || result_.has_value(); });
      if (blocks_.empty()) return std::move(*result_);
      Block block = std::move(blocks_.front());
      blocks_.pop_front();
      lock.unlock();
      auto written = sink.write(block.view());
      lock.lock();
      queued_ -= block.samples.size();
      spare_.push_back(std::move(block));
      changed_.notify_all();
      if (!written) return written;
    }
  }

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<StreamInfo> info_;
  std::deque<Block> blocks_;
  std::vector<Block> spare_;  // taken blocks, reused so their memory is faulted in once
  std::size_t queued_ = 0;    // samples in blocks_
  std::optional<Status> result_;
  bool stopped_ = false;
};

}  // namespace

Status decode_audio_file_ahead(const std::filesystem::path& path, AudioSink& sink, std::size_t ahead_samples) {
  BlockQueue queue(ahead_samples);
  std::thread decoder([&] {
    Status result;
    try {
      result = decode_audio_file(path, queue);
    } catch (const std::bad_alloc&) {
      result = Error{kNotEnoughMemory};
    }
    queue.finish(std::move(result));
  });
  Status delivered;
  try {
    delivered = queue.deliver(sink);
  } catch (...) {
    queue.stop();
    decoder.join();
    throw;
  }
  if (!delivered) queue.stop();
  decoder.join();
  return delivered;
}

}  // namespace corvalane::decode
