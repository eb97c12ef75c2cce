#include "beat_analysis/decode/mono_decode.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "beat_analysis/decode/decode_ahead.hpp"
#include "beat_analysis/decode/mono_mix.hpp"
#include "beat_analysis/decode/mono_resampler.hpp"
#include "common/available_memory.hpp"

namespace corvalane {
namespace {

std::uint64_t saturating_count(double value) {
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(kLargest)) return kLargest;
  return static_cast<std::uint64_t>(value);
}

// Mixes each decoded buffer to mono and streams the first max_seconds of it
// to the converter; later buffers are only counted, for the duration. Each
// stretch of the file at one rate (joined files may change rate midway) is
// converted from its own rate, and the stretches follow one another.
class MonoSink final : public decode::AudioSink {
 public:
  MonoSink(double max_seconds, std::uint64_t memory_bytes, const ConvertedPrefix& converted)
      : max_seconds_(max_seconds),
        limit_(saturating_count(std::floor(max_seconds * static_cast<double>(kAnalysisRate)))),
        memory_bytes_(memory_bytes),
        converted_(converted) {}

  Status start(const decode::StreamInfo& info) override {
    expected_seconds_ = std::min(info.duration_seconds, max_seconds_);
    return {};
  }

  Status write(const decode::PlanarAudio& audio) override {
    if (!resampler_ || audio.sample_rate != static_cast<int>(rate_)) {
      if (auto ended = end_stretch(); !ended) return ended;
      rate_ = audio.sample_rate > 0 ? static_cast<std::uint32_t>(audio.sample_rate) : 0;
      auto created = StreamingResampler::create(rate_);
      if (!created) return std::move(created).take_error();
      resampler_.emplace(std::move(created).value());
      if (samples_.empty()) reserve_output();
    }
    const std::uint64_t before = decoded_;
    decoded_ += audio.frames;
    const double rate = static_cast<double>(rate_);
    const double remaining = max_seconds_ - seconds_before_;
    if (static_cast<double>(before) > rate * remaining) return {};
    // Input past the limit and the kernel's reach cannot change a kept
    // sample; leaving it out keeps one long buffer at a low rate from
    // converting hours that would be cut.
    const std::uint64_t needed = saturating_count(std::ceil(rate * remaining)) + resampler_->input_reach();
    const std::size_t take =
        needed > pushed_ ? static_cast<std::size_t>(std::min<std::uint64_t>(audio.frames, needed - pushed_)) : 0;
    if (take == 0) return {};
    pushed_ += take;
    const double output_samples = static_cast<double>(samples_.size()) +
                                  std::ceil(static_cast<double>(pushed_) * resampler_->ratio()) +
                                  static_cast<double>(resampler_->delay());
    if (output_samples * sizeof(float) > static_cast<double>(memory_bytes_)) return error(decode::kNotEnoughMemory);
    mix_to_mono(audio, mono_);
    if (auto pushed = resampler_->push(std::span<const float>(mono_).first(take)); !pushed) return pushed;
    return converted_ ? converted_(converted_prefix()) : Status{};
  }

  Result<MonoAudio> finish() && {
    if (!resampler_) return error("no decodable audio");
    if (auto ended = end_stretch(); !ended) return std::move(ended).take_error();
    if (samples_.size() > limit_) samples_.resize(limit_);
    return MonoAudio{std::move(samples_), seconds_before_};
  }

 private:
  // The converter's output so far while the first stretch lasts; after a
  // change of rate, only the finished stretches until the end.
  std::span<const float> converted_prefix() const {
    const std::span<const float> done = samples_.empty() ? resampler_->converted() : std::span<const float>(samples_);
    return done.first(std::min<std::size_t>(done.size(), limit_));
  }

  // The container's estimate of the length, a little more for its error,
  // within the memory the samples may take.
  void reserve_output() {
    constexpr double kMargin = 1.02;
    const double seconds = expected_seconds_ * kMargin + 1.0;
    if (!(seconds > 0.0)) return;
    const double rate = static_cast<double>(rate_);
    const double frames =
        std::min(seconds * rate, static_cast<double>(memory_bytes_) / static_cast<double>(sizeof(float)) /
                                     std::max(resampler_->ratio(), 1e-9));
    resampler_->reserve(saturating_count(frames));
  }

  Status end_stretch() {
    if (!resampler_) return {};
    auto converted = std::move(*resampler_).finish();
    if (!converted) return std::move(converted).take_error();
    if (samples_.empty()) {
      samples_ = std::move(converted).value();
    } else {
      samples_.insert(samples_.end(), converted->begin(), converted->end());
    }
    seconds_before_ += static_cast<double>(decoded_) / static_cast<double>(rate_ == 0 ? 1 : rate_);
    decoded_ = 0;
    pushed_ = 0;
    return {};
  }

  const double max_seconds_;
  const std::uint64_t limit_;  // samples kept
  const std::uint64_t memory_bytes_;
  const ConvertedPrefix& converted_;
  std::vector<float> samples_;   // the finished stretches, converted
  double seconds_before_ = 0;    // seconds of the finished stretches
  double expected_seconds_ = 0;  // of the file, as the container estimates it
  std::optional<StreamingResampler> resampler_;
  std::vector<float> mono_;
  std::uint64_t decoded_ = 0;  // frames of this stretch
  std::uint64_t pushed_ = 0;   // of them, frames handed to the converter
  std::uint32_t rate_ = 0;     // of this stretch
};

}  // namespace

Result<MonoAudio> decode_mono(const std::string& path, double max_seconds, std::uint64_t memory_bytes,
                              const ConvertedPrefix& converted) {
  try {
    MonoSink sink(max_seconds, memory_bytes != 0 ? memory_bytes : available_memory(), converted);
    if (auto decoded = decode::decode_audio_file_ahead(path, sink); !decoded) return std::move(decoded).take_error();
    return std::move(sink).finish();
  } catch (const std::bad_alloc&) {
    return error(decode::kNotEnoughMemory);
  }
}

}  // namespace corvalane
