/*
 * Turns a decoded frame into bounded planar floats, copying only when it has to. A frame already
 * in planar float is read in place; other formats go through a converter that is kept between
 * calls and write into scratch storage. Each channel is then checked, and one with a sample out of
 * bounds is rewritten in scratch, never in the frame. The returned pointers therefore lead into
 * the frame or into this object, and both must outlive their use.
 */
#include "beat_analysis/decode/planar_float.hpp"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>

namespace corvalane::decode {
namespace {

// +18 dBFS: above anything a mastered track holds, low enough that a damaged
// packet decoded to huge values cannot deafen the mix downstream.
constexpr float kMaxSample = 8.0F;

bool within_bounds(const float* samples, std::size_t count) {
  bool within = true;
  for (std::size_t i = 0; i < count; ++i) within &= std::fabs(samples[i]) <= kMaxSample;  // false for NaN
  return within;
}

// Non-finite samples become silence, the rest is clipped.
void bound(float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const float sample = samples[i];
    // The finite test comes first because std::clamp lets NaN through. 9.5 becomes 8, but infinity
    // becomes 0 rather than 8.
    samples[i] = std::isfinite(sample) ? std::clamp(sample, -kMaxSample, kMaxSample) : 0.0F;
  }
}

}  // namespace

PlanarFloat::~PlanarFloat() { av_channel_layout_uninit(&layout_); }

Status PlanarFloat::configure(const AVFrame& frame) {
  // The rate is not compared: input and output share one, so the ratio stays 1 whatever it is.
  if (converter_ && frame.format == input_format_ && av_channel_layout_compare(&frame.ch_layout, &layout_) == 0) {
    return {};
  }
  converter_.reset();
  av_channel_layout_uninit(&layout_);
  if (const int code = av_channel_layout_copy(&layout_, &frame.ch_layout); code < 0) return Error{av_error_text(code)};
  input_format_ = frame.format;
  // The same layout on both sides, so swresample never mixes channels; the
  // same rate, so it never resamples.
  SwrContext* raw = nullptr;
  int code = swr_alloc_set_opts2(&raw, &layout_, AV_SAMPLE_FMT_FLTP, frame.sample_rate, &layout_,
                                 static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  converter_.reset(raw);
  if (code >= 0) code = swr_init(converter_.get());
  if (code < 0) {
    // An empty handle makes the next call configure again instead of reusing a context that failed
    // to initialise.
    converter_.reset();
    return Error{av_error_text(code)};
  }
  return {};
}

void PlanarFloat::use_scratch(std::size_t frames, int channels) {
  scratch_.resize(frames * static_cast<std::size_t>(channels));
  outputs_.resize(static_cast<std::size_t>(channels));
  // One block holds the channels end to end: with 1024 frames in stereo they start at 0 and 1024.
  // Pointers are taken after the resize, which may move the block.
  for (int c = 0; c < channels; ++c) outputs_[c] = scratch_.data() + frames * static_cast<std::size_t>(c);
}

Result<PlanarAudio> PlanarFloat::view(const AVFrame& frame) {
  const int channels = frame.ch_layout.nb_channels;
  auto frames = static_cast<std::size_t>(frame.nb_samples);
  planes_.resize(static_cast<std::size_t>(channels));
  bool own_planes = false;  // planes_ point into scratch_
  if (frame.format == AV_SAMPLE_FMT_FLTP) {
    for (int c = 0; c < channels; ++c) planes_[c] = reinterpret_cast<const float*>(frame.extended_data[c]);
  } else {
    if (auto configured = configure(frame); !configured) return std::move(configured).take_error();
    use_scratch(frames, channels);
    for (int c = 0; c < channels; ++c) planes_[c] = outputs_[c];
    own_planes = true;
    const int converted =
        swr_convert(converter_.get(), reinterpret_cast<std::uint8_t**>(outputs_.data()), frame.nb_samples,
                    const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    if (converted < 0) return Error{av_error_text(converted)};
    frames = static_cast<std::size_t>(converted);  // all of them: the rate is unchanged
  }
  for (int c = 0; c < channels; ++c) {
    if (within_bounds(planes_[c], frames)) continue;
    // The first bad channel moves all channels to scratch, so later ones can be bounded in place
    // without another copy.
    if (!own_planes) {
      use_scratch(frames, channels);
      for (int k = 0; k < channels; ++k) std::copy_n(planes_[k], frames, outputs_[k]);
      for (int k = 0; k < channels; ++k) planes_[k] = outputs_[k];
      own_planes = true;
    }
    bound(outputs_[c], frames);
  }
  return PlanarAudio{planes_.data(), channels, frames, frame.sample_rate};
}

}  // namespace corvalane::decode
