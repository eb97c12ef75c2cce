// Rate conversion on a second thread, so that it overlaps decoding: together
// they take about as long as the slower of the two instead of their sum.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "beat_analysis/decode/pcm_writer.hpp"
#include "beat_analysis/decode/stereo_resampler.hpp"
#include "common/result.hpp"

namespace corvalane::decode {

class ResamplePipeline {
 public:
  // `out` belongs to the worker thread until finish() returns.
  ResamplePipeline(StereoResampler resampler, PcmWriter& out);
  ResamplePipeline(const ResamplePipeline&) = delete;
  ResamplePipeline& operator=(const ResamplePipeline&) = delete;
  ~ResamplePipeline();

  // Copies the frames into the queue; a failure is the worker's, reported as
  // soon as it is known.
  Status push(const float* left, const float* right, std::size_t frames);
  // Converts everything queued, flushes the converter and stops the worker.
  Status finish();

 private:
  struct Chunk {
    std::vector<float> left, right;
    std::size_t frames = 0;
  };

  void work();
  void hand_over(bool last);
  Status failure();

  StereoResampler resampler_;
  PcmWriter& out_;
  Chunk filling_;  // the producer's chunk being filled

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Chunk> queued_;
  std::vector<Chunk> spare_;  // emptied chunks, reused so the hot loop does not allocate
  bool ended_ = false;
  std::optional<std::string> failed_;
  std::atomic<bool> cancelled_{false};

  std::thread worker_;  // last: starts once everything above exists
};

}  // namespace corvalane::decode
