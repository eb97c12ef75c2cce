#include "beat_analysis/decode/resample_pipeline.hpp"

#include <algorithm>
#include <new>

#include "beat_analysis/decode/decoded_audio.hpp"

namespace corvalane::decode {
namespace {

// Frames per hand-over: large enough that locking costs nothing, small enough
// that the queued chunks stay in the cache.
constexpr std::size_t kChunkFrames = 16384;
// Chunks waiting at most; the decoder waits beyond that.
constexpr std::size_t kMaxQueued = 4;

}  // namespace

ResamplePipeline::ResamplePipeline(StereoResampler resampler, PcmWriter& out)
    : resampler_(std::move(resampler)), out_(out), worker_([this] { work(); }) {
  filling_.left.resize(kChunkFrames);
  filling_.right.resize(kChunkFrames);
}

ResamplePipeline::~ResamplePipeline() {
  if (!worker_.joinable()) return;
  cancelled_.store(true);  // stops the worker within one block
  {
    std::lock_guard guard(lock_);
    ended_ = true;
    failed_ = failed_.value_or("cancelled");  // stops the worker without converting the rest
  }
  changed_.notify_all();
  worker_.join();
}

Status ResamplePipeline::failure() {
  std::lock_guard guard(lock_);
  if (failed_) return Error{*failed_};
  return {};
}

void ResamplePipeline::hand_over(bool last) {
  Chunk next;
  {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return queued_.size() < kMaxQueued || failed_; });
    if (filling_.frames > 0) queued_.push_back(std::move(filling_));
    ended_ = last;
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  next.left.resize(kChunkFrames);
  next.right.resize(kChunkFrames);
  next.frames = 0;
  filling_ = std::move(next);
}

Status ResamplePipeline::push(const float* left, const float* right, std::size_t frames) {
  while (frames > 0) {
    const std::size_t take = std::min(frames, kChunkFrames - filling_.frames);
    std::copy_n(left, take, filling_.left.data() + filling_.frames);
    std::copy_n(right, take, filling_.right.data() + filling_.frames);
    filling_.frames += take;
    left += take;
    right += take;
    frames -= take;
    if (filling_.frames == kChunkFrames) {
      hand_over(false);
      if (auto failed = failure(); !failed) return failed;
    }
  }
  return {};
}

Status ResamplePipeline::finish() {
  hand_over(true);
  worker_.join();
  if (failed_) return Error{*failed_};
  return resampler_.flush(out_);
}

void ResamplePipeline::work() {
  for (;;) {
    Chunk chunk;
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [&] { return !queued_.empty() || ended_ || failed_; });
      if (failed_ || queued_.empty()) return;
      chunk = std::move(queued_.front());
      queued_.pop_front();
    }
    changed_.notify_all();
    Status converted;
    try {
      // Block by block, so that a huge rate ratio neither asks for its whole
      // output at once nor keeps a cancelled decode waiting.
      const std::size_t block = resampler_.block_frames();
      for (std::size_t done = 0; done < chunk.frames && converted; done += block) {
        if (cancelled_.load()) {
          converted = Error{"cancelled"};
          break;
        }
        const std::size_t frames = std::min(block, chunk.frames - done);
        converted = resampler_.process(chunk.left.data() + done, chunk.right.data() + done, frames, out_);
      }
    } catch (const std::bad_alloc&) {
      converted = Error{kNotEnoughMemory};
    }
    {
      std::lock_guard guard(lock_);
      if (!converted) failed_ = converted.error();
      spare_.push_back(std::move(chunk));
    }
    changed_.notify_all();
  }
}

}  // namespace corvalane::decode
