// Decoded frames as planar 32-bit floats. Only the sample format changes:
// channel layout and rate pass through untouched (no downmix, no resampling).
// Samples that are not finite become 0 and the rest is clipped at ±8
// (+18 dBFS), so damaged input cannot silence or deafen what it is mixed with.
#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <vector>

#include "beat_analysis/decode/decoded_audio.hpp"
#include "beat_analysis/decode/ffmpeg_handles.hpp"
#include "common/result.hpp"

namespace corvalane::decode {

class PlanarFloat {
 public:
  PlanarFloat() = default;
  PlanarFloat(const PlanarFloat&) = delete;
  PlanarFloat& operator=(const PlanarFloat&) = delete;
  ~PlanarFloat();

  // The frame's samples as planar floats: the frame's own planes when they
  // are planar float already, else a conversion held until the next call.
  Result<PlanarAudio> view(const AVFrame& frame);

 private:
  Status configure(const AVFrame& frame);
  void use_scratch(std::size_t frames, int channels);

  SwrHandle converter_;
  int input_format_ = -1;
  AVChannelLayout layout_{};
  std::vector<float> scratch_;
  std::vector<const float*> planes_;
  std::vector<float*> outputs_;
};

}  // namespace corvalane::decode
