// The PcmBuffer answer as it is written: a 12-byte header (channel count,
// frame count, rate; unsigned 32-bit little-endian) and then interleaved
// stereo 32-bit floats. The samples go straight into the memfd that becomes
// the answer, so the answer is never held twice.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>

#include "common/result.hpp"
#include "common/sealed_memfd.hpp"
#include "common/unique_fd.hpp"

namespace corvalane::decode {

// The header's frame count is 32 bits wide.
inline constexpr std::uint64_t kMaxPcmFrames = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::size_t kPcmHeaderBytes = 12;
inline constexpr std::size_t kPcmFrameBytes = 2 * sizeof(float);

// One writer thread at a time.
class PcmWriter {
 public:
  // Plans room for `expected_frames` (an estimate; 0 when unknown).
  [[nodiscard]] static Result<std::unique_ptr<PcmWriter>> create(std::uint64_t expected_frames);
  PcmWriter(const PcmWriter&) = delete;
  PcmWriter& operator=(const PcmWriter&) = delete;
  ~PcmWriter();

  // Space for `frames` more interleaved frames after the written ones, valid
  // until the next call; `commit` then counts what was written there. Throws
  // std::bad_alloc when the answer cannot grow.
  float* room(std::size_t frames);
  void commit(std::size_t frames) { frames_ += frames; }

  std::uint64_t frames() const { return frames_; }
  // Cuts to `frames`, or pads with silence up to it.
  void set_frames(std::uint64_t frames);

  // The finished answer, sealed: header, then exactly frames() frames.
  [[nodiscard]] Result<SealedBytes> finish(std::uint32_t rate) &&;

 private:
  explicit PcmWriter(int fd) : fd_(fd) {}
  std::size_t written_bytes() const { return kPcmHeaderBytes + static_cast<std::size_t>(frames_) * kPcmFrameBytes; }
  void map(std::size_t bytes);
  void make_room(std::size_t bytes);
  void prepare_ahead();
  void stop_preparing();

  UniqueFd fd_;
  char* data_ = nullptr;       // the memfd, mapped shared
  std::size_t mapped_ = 0;     // bytes mapped: the memfd's length
  std::size_t allocated_ = 0;  // bytes whose memory the memfd holds already
  std::uint64_t frames_ = 0;

  // A helper makes the planned bytes resident ahead of the writer; it ends
  // before the mapping may move.
  std::size_t planned_ = 0;
  std::size_t prepared_ = 0;            // where the helper stopped; read after joining it
  std::atomic<std::size_t> ready_{0};   // bytes the helper has made resident
  std::atomic<std::size_t> wanted_{0};  // bytes the writer has asked for
  std::atomic<bool> stopping_{false};
  std::thread helper_;
};

}  // namespace corvalane::decode
