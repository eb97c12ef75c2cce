// The PcmBuffer answer as it is written: a 12-byte header (channel count,
// frame count, rate; unsigned 32-bit little-endian) and then interleaved
// stereo 32-bit floats, all in one string that becomes the answer as is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

namespace corvalane::decode {

// The header's frame count is 32 bits wide.
inline constexpr std::uint64_t kMaxPcmFrames = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::size_t kPcmHeaderBytes = 12;
inline constexpr std::size_t kPcmFrameBytes = 2 * sizeof(float);

// One writer thread at a time.
class PcmWriter {
 public:
  // Plans room for `expected_frames` (an estimate; 0 when unknown).
  explicit PcmWriter(std::uint64_t expected_frames);
  PcmWriter(const PcmWriter&) = delete;
  PcmWriter& operator=(const PcmWriter&) = delete;
  ~PcmWriter();

  // Space for `frames` more interleaved frames after the written ones, valid
  // until the next call; `commit` then counts what was written there.
  float* room(std::size_t frames);
  void commit(std::size_t frames) { frames_ += frames; }

  std::uint64_t frames() const { return frames_; }
  // Cuts to `frames`, or pads with silence up to it.
  void set_frames(std::uint64_t frames);

  // The finished answer: header, then exactly frames() frames.
  std::string finish(std::uint32_t rate) &&;

 private:
  std::size_t written_bytes() const { return kPcmHeaderBytes + static_cast<std::size_t>(frames_) * kPcmFrameBytes; }
  void make_room(std::size_t bytes);
  void prepare_ahead();
  void stop_preparing();

  std::string bytes_;  // size(): bytes made writable so far, capacity(): room planned
  std::uint64_t frames_ = 0;

  // While the helper runs it alone touches bytes_, growing its size within
  // the planned capacity; the writer writes through base_ below `ready_`.
  char* base_ = nullptr;
  std::size_t planned_ = 0;             // bytes_.capacity(), fixed while the helper runs
  std::atomic<std::size_t> ready_{0};   // bytes the helper has made writable
  std::atomic<std::size_t> wanted_{0};  // bytes the writer has asked for
  std::atomic<bool> stopping_{false};
  std::thread helper_;
};

}  // namespace corvalane::decode
