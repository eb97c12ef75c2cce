#include "beat_analysis/decode/planar_float.hpp"

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace corvalane::decode {

PlanarFloat::~PlanarFloat() { av_channel_layout_uninit(&layout_); }

Status PlanarFloat::configure(const AVFrame& frame) {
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
    converter_.reset();
    return Error{av_error_text(code)};
  }
  return {};
}

Result<PlanarAudio> PlanarFloat::view(const AVFrame& frame) {
  const int channels = frame.ch_layout.nb_channels;
  auto frames = static_cast<std::size_t>(frame.nb_samples);
  planes_.resize(static_cast<std::size_t>(channels));
  if (frame.format == AV_SAMPLE_FMT_FLTP) {
    for (int c = 0; c < channels; ++c) planes_[c] = reinterpret_cast<const float*>(frame.extended_data[c]);
  } else {
    if (auto configured = configure(frame); !configured) return std::move(configured).take_error();
    scratch_.resize(frames * static_cast<std::size_t>(channels));
    outputs_.resize(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
      outputs_[c] = scratch_.data() + frames * static_cast<std::size_t>(c);
      planes_[c] = outputs_[c];
    }
    const int converted =
        swr_convert(converter_.get(), reinterpret_cast<std::uint8_t**>(outputs_.data()), frame.nb_samples,
                    const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    if (converted < 0) return Error{av_error_text(converted)};
    frames = static_cast<std::size_t>(converted);  // all of them: the rate is unchanged
  }
  return PlanarAudio{planes_.data(), channels, frames, frame.sample_rate};
}

}  // namespace corvalane::decode
