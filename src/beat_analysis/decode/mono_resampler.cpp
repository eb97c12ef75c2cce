#include "beat_analysis/decode/mono_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvalane {
namespace {

// The most output one conversion call may produce. A chunk of 4,096 input
// frames stays within it for every source rate above 1,378 Hz; for lower
// rates (a file declaring 1 Hz) the chunk shrinks instead, so neither the
// scratch buffer nor one call's output grows with the ratio. The output does
// not depend on the chunk size.
constexpr double kMaxOutputFrames = 65536.0;

// The converter the beat grid was tuned with; its kernel and delay decide
// where the beats land.
SincResamplerSettings analysis_settings(double ratio) {
  SincResamplerSettings settings;
  settings.sinc_length = kAnalysisSincLength;
  settings.cutoff = 0.95F;
  settings.oversampling = 256;
  settings.interpolation = SincInterpolation::linear;
  settings.window = SincWindow::blackman_harris_squared;
  settings.ratio = ratio;
  settings.max_relative_ratio = 1.1;
  settings.chunk_frames = 4096;
  if (ratio * 4096.0 > kMaxOutputFrames)
    settings.chunk_frames = std::max<std::size_t>(1, static_cast<std::size_t>(kMaxOutputFrames / ratio));
  return settings;
}

std::uint64_t saturating_count(double value) {
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(kLargest)) return kLargest;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

Result<StreamingResampler> StreamingResampler::create(std::uint32_t source_rate) {
  const double ratio = static_cast<double>(kAnalysisRate) / static_cast<double>(source_rate);
  if (source_rate == kAnalysisRate) return StreamingResampler(ratio, std::nullopt);
  auto converter = SincResampler::create(analysis_settings(ratio));
  if (!converter) return std::move(converter).take_error();
  return StreamingResampler(ratio, std::move(converter).value());
}

StreamingResampler::StreamingResampler(double ratio, std::optional<SincResampler> converter)
    : converter_(std::move(converter)), ratio_(ratio) {
  if (converter_) {
    delay_ = converter_->output_delay();
    scratch_.assign(converter_->output_frames_max(), 0.0F);
    pending_.reserve(converter_->input_frames_next());
  }
}

void StreamingResampler::reserve(std::uint64_t input_frames) {
  const double frames = std::ceil(static_cast<double>(input_frames) * ratio_);
  if (frames > static_cast<double>(output_.max_size())) return;
  output_.reserve(static_cast<std::size_t>(frames));
}

Status StreamingResampler::convert(std::span<const float> chunk, bool partial) {
  auto produced = partial ? converter_->process_partial(chunk, scratch_) : converter_->process(chunk, scratch_);
  if (!produced) return std::move(produced).take_error();
  // The leading delay never reaches the output, so nothing has to move up later.
  const std::size_t skip = std::min(*produced, delay_ - skipped_);
  skipped_ += skip;
  output_.insert(output_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(skip),
                 scratch_.begin() + static_cast<std::ptrdiff_t>(*produced));
  return {};
}

Status StreamingResampler::push(std::span<const float> samples) {
  pushed_ += samples.size();
  if (!converter_) {
    output_.insert(output_.end(), samples.begin(), samples.end());
    return {};
  }
  const std::size_t chunk = converter_->input_frames_next();
  while (!samples.empty()) {
    // Whole chunks go straight from the caller's buffer; the rest waits.
    if (pending_.empty() && samples.size() >= chunk) {
      if (auto status = convert(samples.first(chunk), false); !status) return status;
      samples = samples.subspan(chunk);
      continue;
    }
    const std::size_t take = std::min(chunk - pending_.size(), samples.size());
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    samples = samples.subspan(take);
    if (pending_.size() == chunk) {
      if (auto status = convert(pending_, false); !status) return status;
      pending_.clear();
    }
  }
  return {};
}

Result<std::vector<float>> StreamingResampler::finish() && {
  if (!converter_) return std::move(output_);
  const std::uint64_t expected = saturating_count(std::ceil(static_cast<double>(pushed_) * ratio_));
  bool first = true;
  while (skipped_ < delay_ || output_.size() < expected) {
    // First the pending frames, then silence, until the delayed tail is out.
    if (auto status = convert(first ? std::span<const float>(pending_) : std::span<const float>(), true); !status) {
      return std::move(status).take_error();
    }
    pending_.clear();
    first = false;
  }
  if (output_.size() > expected) output_.resize(expected);
  return std::move(output_);
}

}  // namespace corvalane
