#include "beat_analysis/decode/playback_decode.hpp"

#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "beat_analysis/decode/audio_decoder.hpp"
#include "beat_analysis/decode/resample_pipeline.hpp"
#include "beat_analysis/decode/stereo_resampler.hpp"
#include "common/available_memory.hpp"

namespace corvalane::decode {
namespace {

// ceil(input × to ÷ from) in double precision, saturated.
std::uint64_t output_frames_for(std::uint64_t input, double from, double to) {
  const double frames = std::ceil(static_cast<double>(input) * to / from);
  if (!(frames < 18446744073709551616.0)) return UINT64_MAX;  // also NaN
  return static_cast<std::uint64_t>(frames);
}

class StereoPlayback final : public AudioSink {
 public:
  StereoPlayback(std::uint32_t rate, const PlaybackLimits& limits) : rate_(rate), max_frames_(limits.max_frames) {
    // The page copies the answer once more into its audio buffer: a deck's
    // load needs twice the answer.
    const std::uint64_t memory = limits.memory_bytes != 0 ? limits.memory_bytes : available_memory() / 2;
    affordable_frames_ = memory > kPcmHeaderBytes ? (memory - kPcmHeaderBytes) / kPcmFrameBytes : 0;
  }

  Status start(const StreamInfo& info) override {
    // 0.5 % and a second over the container's estimate, so a good estimate
    // never has to grow; never more than the largest answer allowed.
    const double estimate = info.duration_seconds * rate_ * 1.005 + rate_;
    const std::uint64_t planned = estimate > 0 && estimate < 1e15 ? static_cast<std::uint64_t>(estimate) : 0;
    auto writer = PcmWriter::create(std::min(planned, affordable_frames_));
    if (!writer) return std::move(writer).take_error();
    output_ = std::move(writer).value();
    return {};
  }

  Status write(const PlanarAudio& audio) override {
    if (!source_rate_ || audio.sample_rate != *source_rate_) {
      // A new stretch, at the rate of its own buffers (joined files change rate).
      if (auto ended = end_stretch(); !ended) return ended;
      if (auto begun = begin_stretch(audio.sample_rate); !begun) return begun;
    }
    stretch_input_ += audio.frames;
    const std::uint64_t frames = expected_frames();
    if (frames > max_frames_) {
      return Error{"track too long: more than " + std::to_string(max_frames_) + " frames at " + std::to_string(rate_) +
                   " Hz"};
    }
    if (frames > affordable_frames_) return Error{kNotEnoughMemory};
    const float* left = audio.channels[0];
    const float* right = audio.channel_count >= 2 ? audio.channels[1] : left;
    if (resampler_) return resampler_->push(left, right, audio.frames);
    float* out = output_->room(audio.frames);
    for (std::size_t i = 0; i < audio.frames; ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
    output_->commit(audio.frames);
    return {};
  }

  Result<SealedBytes> finish() {
    if (auto ended = end_stretch(); !ended) return std::move(ended).take_error();
    return std::move(*output_).finish(rate_);
  }

 private:
  // The finished stretches' frames and ceil(input × rate ÷ source rate) of this one.
  std::uint64_t expected_frames() const {
    return earlier_frames_ + output_frames_for(stretch_input_, *source_rate_, rate_);
  }

  Status begin_stretch(int source_rate) {
    source_rate_ = source_rate;
    earlier_frames_ = output_->frames();
    stretch_input_ = 0;
    if (source_rate == static_cast<int>(rate_)) return {};
    auto resampler = StereoResampler::create(source_rate, rate_);
    if (!resampler) return std::move(resampler).take_error();
    resampler_.emplace(std::move(resampler).value(), *output_);
    return {};
  }

  Status end_stretch() {
    if (!resampler_) return {};
    Status converted = resampler_->finish();
    resampler_.reset();
    if (!converted) return converted;
    // The converter's own count may differ from the rule by a frame.
    output_->set_frames(expected_frames());
    return {};
  }

  const std::uint32_t rate_;
  const std::uint64_t max_frames_;
  std::uint64_t affordable_frames_ = 0;
  std::unique_ptr<PcmWriter> output_;
  std::optional<int> source_rate_;             // the rate of the stretch being decoded
  std::optional<ResamplePipeline> resampler_;  // converts this stretch into output_ until it ends
  std::uint64_t earlier_frames_ = 0;           // output frames of the stretches before this one
  std::uint64_t stretch_input_ = 0;            // input frames of this stretch
};

}  // namespace

Result<SealedBytes> decode_playback(const std::filesystem::path& path, std::uint32_t rate,
                                    const PlaybackLimits& limits) {
  try {
    StereoPlayback playback(rate, limits);
    if (auto decoded = decode_audio_file(path, playback); !decoded) return std::move(decoded).take_error();
    return playback.finish();
  } catch (const std::bad_alloc&) {
    return Error{kNotEnoughMemory};
  } catch (const std::system_error& failure) {  // no thread for the converter
    return Error{failure.what()};
  }
}

}  // namespace corvalane::decode
