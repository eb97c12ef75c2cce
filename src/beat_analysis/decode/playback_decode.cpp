#include "beat_analysis/decode/playback_decode.hpp"

#include <cmath>
#include <new>
#include <optional>
#include <system_error>

#include "beat_analysis/decode/audio_decoder.hpp"
#include "beat_analysis/decode/resample_pipeline.hpp"
#include "beat_analysis/decode/stereo_resampler.hpp"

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
  StereoPlayback(std::uint32_t rate, std::uint64_t max_frames) : rate_(rate), max_frames_(max_frames) {}

  Status start(const StreamInfo& info) override {
    // 0.5 % and a second over the container's estimate, so a good estimate
    // never has to grow.
    const double estimate = info.duration_seconds * rate_ * 1.005 + rate_;
    output_.emplace(estimate > 0 && estimate < 1e15 ? static_cast<std::uint64_t>(estimate) : 0);
    return {};
  }

  Status write(const PlanarAudio& audio) override {
    if (!source_rate_) {
      // The first buffer fixes the mode; later rates are taken to match.
      source_rate_ = audio.sample_rate;
      if (audio.sample_rate != static_cast<int>(rate_)) {
        auto resampler = StereoResampler::create(audio.sample_rate, rate_);
        if (!resampler) return std::move(resampler).take_error();
        resampler_.emplace(std::move(resampler).value(), *output_);
      }
    }
    input_frames_ += audio.frames;
    if (expected_frames() > max_frames_) {
      return Error{"track too long: more than " + std::to_string(max_frames_) + " frames at " + std::to_string(rate_) +
                   " Hz"};
    }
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

  Result<std::string> finish() {
    if (resampler_) {
      if (auto converted = resampler_->finish(); !converted) return std::move(converted).take_error();
      // The converter's own count may differ from the rule by a frame.
      output_->set_frames(expected_frames());
    }
    return std::move(*output_).finish(rate_);
  }

 private:
  std::uint64_t expected_frames() const { return output_frames_for(input_frames_, *source_rate_, rate_); }

  const std::uint32_t rate_;
  const std::uint64_t max_frames_;
  std::optional<PcmWriter> output_;
  std::optional<int> source_rate_;
  std::optional<ResamplePipeline> resampler_;  // after output_: it writes there until it ends
  std::uint64_t input_frames_ = 0;
};

}  // namespace

Result<std::string> decode_playback(const std::filesystem::path& path, std::uint32_t rate, std::uint64_t max_frames) {
  try {
    StereoPlayback playback(rate, max_frames);
    if (auto decoded = decode_audio_file(path, playback); !decoded) return std::move(decoded).take_error();
    return playback.finish();
  } catch (const std::bad_alloc&) {
    return Error{"not enough memory to decode the track"};
  } catch (const std::system_error& failure) {  // no thread for the converter
    return Error{failure.what()};
  }
}

}  // namespace corvalane::decode
