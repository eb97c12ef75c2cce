// What the decoder hands on: planar 32-bit float samples of every channel at
// the source's own rate, and the consumer interface that receives them.
#pragma once

#include <cstddef>

#include "common/result.hpp"

namespace corvalane::decode {

// When the answer would not fit in the memory available, or memory ran out.
inline constexpr char kNotEnoughMemory[] = "not enough memory to decode the track";

struct StreamInfo {
  int sample_rate = 0;          // as the container states it; 0 when unknown
  double duration_seconds = 0;  // an estimate for sizing buffers; 0 when unknown
};

// One decoded buffer: `channel_count` planes of `frames` samples each, valid
// only during the call that receives it.
struct PlanarAudio {
  const float* const* channels = nullptr;
  int channel_count = 0;  // at least 1
  std::size_t frames = 0;
  int sample_rate = 0;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Called once, before the first buffer.
  virtual Status start(const StreamInfo& info) = 0;
  // A failure ends the decoding with that failure.
  virtual Status write(const PlanarAudio& audio) = 0;
};

}  // namespace corvalane::decode
