#include "beat_analysis/decode/resampler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace corvalane {
namespace {

// 4-term Blackman-Harris coefficients (Harris, 1978, table 1: -92 dB side lobes).
constexpr std::array<double, 4> kBlackmanHarris{0.35875, 0.48829, 0.14128, 0.01168};

double blackman_harris(double u) {
  const double w = 2.0 * std::numbers::pi * u;
  return kBlackmanHarris[0] - kBlackmanHarris[1] * std::cos(w) + kBlackmanHarris[2] * std::cos(2.0 * w) -
         kBlackmanHarris[3] * std::cos(3.0 * w);
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Eight independent sums so the compiler can vectorise without reassociating.
// The AVX2 build of the same loop keeps each lane's order and fuses no
// multiply-add, so both give the same bits; AVX2 takes eight lanes at once.
template <int Tag>
[[gnu::always_inline]] inline float dot_lanes(const float* a, const float* b, std::size_t n) {
  std::array<float, 8> sums{};
  for (std::size_t i = 0; i < n; i += 8) {
    for (std::size_t k = 0; k < 8; ++k) sums[k] += a[i + k] * b[i + k];
  }
  return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

__attribute__((target("avx2"))) float dot_avx2(const float* a, const float* b, std::size_t n) {
  return dot_lanes<1>(a, b, n);
}

float dot(const float* a, const float* b, std::size_t n) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? dot_avx2(a, b, n) : dot_lanes<0>(a, b, n);
}

}  // namespace

Result<SincResampler> SincResampler::create(const SincResamplerSettings& settings) {
  if (settings.sinc_length == 0 || settings.sinc_length % 8 != 0) {
    return error("resampler: sinc length must be a positive multiple of 8");
  }
  if (!(settings.cutoff > 0.0F && settings.cutoff <= 1.0F)) return error("resampler: cutoff must lie in (0, 1]");
  if (settings.oversampling == 0) return error("resampler: oversampling factor must be positive");
  if (!(std::isfinite(settings.ratio) && settings.ratio > 0.0)) return error("resampler: invalid resampling ratio");
  if (!(settings.max_relative_ratio >= 1.0)) return error("resampler: largest relative ratio must be at least 1");
  if (settings.chunk_frames == 0) return error("resampler: chunk size must be positive");
  return SincResampler(settings);
}

SincResampler::SincResampler(const SincResamplerSettings& settings)
    : settings_(settings),
      delay_(static_cast<std::size_t>(static_cast<double>(settings.sinc_length) * settings.ratio / 2.0)),
      output_max_(static_cast<std::size_t>(std::ceil(static_cast<double>(settings.chunk_frames) * settings.ratio *
                                                     settings.max_relative_ratio)) +
                  2),
      step_(1.0 / settings.ratio),
      history_(settings.sinc_length + settings.chunk_frames, 0.0F) {
  build_table();
  reset();
}

void SincResampler::build_table() {
  const std::size_t taps = settings_.sinc_length;
  const std::size_t rows = settings_.oversampling + 1;
  const double half = static_cast<double>(taps) / 2.0;
  // Downsampling must cut below the output's Nyquist frequency, or what lies
  // between the two Nyquist frequencies folds back into the band.
  const double cutoff = static_cast<double>(settings_.cutoff) * std::min(1.0, settings_.ratio);
  table_.assign(rows * taps, 0.0F);
  std::vector<double> row(taps);
  for (std::size_t p = 0; p < rows; ++p) {
    const double fraction = static_cast<double>(p) / static_cast<double>(settings_.oversampling);
    double sum = 0.0;
    for (std::size_t i = 0; i < taps; ++i) {
      const double tau = fraction + half - 1.0 - static_cast<double>(i);  // input samples from the centre
      const double window = blackman_harris((tau + half) / static_cast<double>(taps));
      row[i] = cutoff * sinc(cutoff * tau) * window * window;
      sum += row[i];
    }
    // Unity gain at DC for every fractional position.
    for (std::size_t i = 0; i < taps; ++i) table_[p * taps + i] = static_cast<float>(row[i] / sum);
  }
}

void SincResampler::reset() {
  std::fill(history_.begin(), history_.end(), 0.0F);
  // The input before the first frame is silence: sinc_length frames of it.
  held_ = settings_.sinc_length;
  first_index_ = -static_cast<long long>(settings_.sinc_length);
  next_output_ = 0;
}

float SincResampler::interpolate(std::size_t first, double fraction) const {
  const std::size_t taps = settings_.sinc_length;
  const double position = fraction * static_cast<double>(settings_.oversampling);
  const auto row = std::min(static_cast<std::size_t>(position), settings_.oversampling - 1);
  const auto weight = static_cast<float>(position - static_cast<double>(row));
  const float* input = history_.data() + first;
  const float lower = dot(input, table_.data() + row * taps, taps);
  // On a table point (every output of an integer rate ratio, as 44.1 kHz to
  // 22.05 kHz) the upper row has no weight: lower + 0 x (upper - lower).
  if (weight == 0.0F) return lower;
  const float upper = dot(input, table_.data() + (row + 1) * taps, taps);
  return lower + weight * (upper - lower);
}

std::size_t SincResampler::convert_chunk(std::span<float> output) {
  const auto half = static_cast<long long>(settings_.sinc_length / 2);
  const long long end = first_index_ + static_cast<long long>(held_);
  std::size_t written = 0;
  while (written < output.size()) {
    const double t = (static_cast<double>(next_output_) - static_cast<double>(delay_)) * step_;
    const double base = std::floor(t);
    const auto n = static_cast<long long>(base);
    if (n + half >= end) break;  // the last tap is not in yet
    output[written++] = interpolate(static_cast<std::size_t>(n - half + 1 - first_index_), t - base);
    ++next_output_;
  }
  // Keep only the frames the next output still reads.
  const double t = (static_cast<double>(next_output_) - static_cast<double>(delay_)) * step_;
  const long long first_needed = static_cast<long long>(std::floor(t)) - half + 1;
  const auto drop =
      static_cast<std::size_t>(std::clamp<long long>(first_needed - first_index_, 0, static_cast<long long>(held_)));
  std::copy(history_.begin() + static_cast<std::ptrdiff_t>(drop), history_.begin() + static_cast<std::ptrdiff_t>(held_),
            history_.begin());
  held_ -= drop;
  first_index_ += static_cast<long long>(drop);
  return written;
}

Result<std::size_t> SincResampler::process(std::span<const float> input, std::span<float> output) {
  if (input.size() != settings_.chunk_frames) return error("resampler: wrong number of input frames");
  return process_partial(input, output);
}

Result<std::size_t> SincResampler::process_partial(std::span<const float> input, std::span<float> output) {
  const std::size_t chunk = settings_.chunk_frames;
  if (input.size() > chunk) return error("resampler: wrong number of input frames");
  if (output.size() < output_max_) return error("resampler: output buffer too small");
  if (held_ + chunk > history_.size()) return error("resampler: input history overflow");
  auto tail = std::copy(input.begin(), input.end(), history_.begin() + static_cast<std::ptrdiff_t>(held_));
  std::fill(tail, tail + static_cast<std::ptrdiff_t>(chunk - input.size()), 0.0F);
  held_ += chunk;
  return convert_chunk(output.first(output_max_));
}

}  // namespace corvalane
