#include "beat_analysis/decode/mono_decode.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "beat_analysis/decode/audio_decoder.hpp"
#include "beat_analysis/decode/mono_mix.hpp"
#include "beat_analysis/decode/mono_resampler.hpp"

namespace corvalane {
namespace {

std::uint64_t saturating_count(double value) {
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(kLargest)) return kLargest;
  return static_cast<std::uint64_t>(value);
}

// Mixes each decoded buffer to mono and streams the first max_seconds of it
// to the converter; later buffers are only counted, for the duration.
class MonoSink final : public decode::AudioSink {
 public:
  explicit MonoSink(double max_seconds) : max_seconds_(max_seconds) {}

  Status start(const decode::StreamInfo& /*info*/) override { return {}; }

  Status write(const decode::PlanarAudio& audio) override {
    if (!resampler_) {
      // The first buffer's rate holds for the whole file.
      rate_ = static_cast<std::uint32_t>(audio.sample_rate);
      auto created = StreamingResampler::create(rate_);
      if (!created) return std::move(created).take_error();
      resampler_.emplace(std::move(created).value());
    }
    const std::uint64_t before = decoded_;
    decoded_ += audio.frames;
    if (static_cast<double>(before) > static_cast<double>(rate_) * max_seconds_) return {};
    mix_to_mono(audio, mono_);
    return resampler_->push(mono_);
  }

  Result<MonoAudio> finish() && {
    if (!resampler_) return error("no decodable audio");
    auto samples = std::move(*resampler_).finish();
    if (!samples) return std::move(samples).take_error();
    MonoAudio audio{std::move(samples).value(), 0.0};
    const std::uint64_t limit = saturating_count(std::floor(max_seconds_ * static_cast<double>(kAnalysisRate)));
    if (audio.samples.size() > limit) audio.samples.resize(limit);
    audio.duration = static_cast<double>(decoded_) / static_cast<double>(rate_ == 0 ? 1 : rate_);
    return audio;
  }

 private:
  double max_seconds_;
  std::optional<StreamingResampler> resampler_;
  std::vector<float> mono_;
  std::uint64_t decoded_ = 0;  // frames of the whole file
  std::uint32_t rate_ = 0;
};

}  // namespace

Result<MonoAudio> decode_mono(const std::string& path, double max_seconds) {
  MonoSink sink(max_seconds);
  if (auto decoded = decode::decode_audio_file(path, sink); !decoded) return std::move(decoded).take_error();
  return std::move(sink).finish();
}

}  // namespace corvalane
