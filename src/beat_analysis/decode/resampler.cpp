#include "beat_analysis/decode/resampler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <immintrin.h>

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

// Each dot product keeps eight independent sums, one per lane, added up in
// a fixed order at the end; the AVX2 build of the same sums fuses no
// multiply-add, so both builds give the same bits. Four dot products run side
// by side: each lane's additions depend on the one before, and interleaving
// four of them keeps the adder busy instead of waiting on it.
constexpr std::size_t kLanes = 8;
constexpr std::size_t kDots = 4;

float lane_total(const float* sums) {
  return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

void dots_portable(const float* const* inputs, const float* const* rows, std::size_t taps, float* out) {
  float sums[kDots][kLanes] = {};
  for (std::size_t i = 0; i < taps; i += kLanes) {
    for (std::size_t d = 0; d < kDots; ++d) {
      for (std::size_t k = 0; k < kLanes; ++k) sums[d][k] += inputs[d][i + k] * rows[d][i + k];
    }
  }
  for (std::size_t d = 0; d < kDots; ++d) out[d] = lane_total(sums[d]);
}

__attribute__((target("avx2"))) void dots_avx2(const float* const* inputs, const float* const* rows, std::size_t taps,
                                               float* out) {
  // Spelled out so that the four sums stay in registers.
  const float *a0 = inputs[0], *a1 = inputs[1], *a2 = inputs[2], *a3 = inputs[3];
  const float *b0 = rows[0], *b1 = rows[1], *b2 = rows[2], *b3 = rows[3];
  __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
  for (std::size_t i = 0; i < taps; i += kLanes) {
    s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_loadu_ps(a0 + i), _mm256_loadu_ps(b0 + i)));
    s1 = _mm256_add_ps(s1, _mm256_mul_ps(_mm256_loadu_ps(a1 + i), _mm256_loadu_ps(b1 + i)));
    s2 = _mm256_add_ps(s2, _mm256_mul_ps(_mm256_loadu_ps(a2 + i), _mm256_loadu_ps(b2 + i)));
    s3 = _mm256_add_ps(s3, _mm256_mul_ps(_mm256_loadu_ps(a3 + i), _mm256_loadu_ps(b3 + i)));
  }
  alignas(32) float lanes[kDots][kLanes];
  _mm256_store_ps(lanes[0], s0);
  _mm256_store_ps(lanes[1], s1);
  _mm256_store_ps(lanes[2], s2);
  _mm256_store_ps(lanes[3], s3);
  for (std::size_t d = 0; d < kDots; ++d) out[d] = lane_total(lanes[d]);
}

// out[d] = inputs[d] . rows[d] over `taps` values, for kDots pairs.
void dots(const float* const* inputs, const float* const* rows, std::size_t taps, float* out) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    dots_avx2(inputs, rows, taps, out);
  } else {
    dots_portable(inputs, rows, taps, out);
  }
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
      whole_step_(step_ >= 1.0 && step_ == std::floor(step_)),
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

std::size_t SincResampler::convert_fractional(std::span<float> output) {
  const std::size_t taps = settings_.sinc_length;
  const auto half = static_cast<long long>(taps / 2);
  const long long end = first_index_ + static_cast<long long>(held_);
  // Up to kDots outputs at a time, each one dot product with its table row,
  // or two when it falls between rows.
  struct Pending {
    std::size_t at;     // in output
    float weight;       // of the upper row; 0 on a table point
    std::size_t lower;  // dot product index
  };
  std::size_t written = 0;
  bool last_tap_in = true;
  while (written < output.size() && last_tap_in) {
    std::array<const float*, 2 * kDots> inputs{};
    std::array<const float*, 2 * kDots> rows{};
    std::array<Pending, kDots> batch{};
    std::size_t outputs = 0;
    std::size_t products = 0;
    while (outputs < kDots && written + outputs < output.size() && products + 2 <= 2 * kDots) {
      const double t = (static_cast<double>(next_output_ + outputs) - static_cast<double>(delay_)) * step_;
      const double base = std::floor(t);
      const auto n = static_cast<long long>(base);
      if (n + half >= end) {  // the last tap is not in yet
        last_tap_in = false;
        break;
      }
      const double position = (t - base) * static_cast<double>(settings_.oversampling);
      const auto row = std::min(static_cast<std::size_t>(position), settings_.oversampling - 1);
      const auto weight = static_cast<float>(position - static_cast<double>(row));
      const float* input = history_.data() + static_cast<std::size_t>(n - half + 1 - first_index_);
      batch[outputs] = Pending{written + outputs, weight, products};
      inputs[products] = input;
      rows[products++] = table_.data() + row * taps;
      // On a table point (every output of an integer rate ratio, as 44.1 kHz
      // to 22.05 kHz) the upper row has no weight: lower + 0 x (upper - lower).
      if (weight != 0.0F) {
        inputs[products] = input;
        rows[products++] = table_.data() + (row + 1) * taps;
      }
      ++outputs;
    }
    if (outputs == 0) break;
    std::array<float, 2 * kDots> sums{};
    for (std::size_t first = 0; first < products; first += kDots) {
      // A short last group repeats its last product rather than reading past.
      for (std::size_t d = products; d < first + kDots; ++d) {
        inputs[d] = inputs[products - 1];
        rows[d] = rows[products - 1];
      }
      dots(inputs.data() + first, rows.data() + first, taps, sums.data() + first);
    }
    for (std::size_t k = 0; k < outputs; ++k) {
      const Pending& pending = batch[k];
      const float lower = sums[pending.lower];
      output[pending.at] = pending.weight == 0.0F ? lower : lower + pending.weight * (sums[pending.lower + 1] - lower);
    }
    written += outputs;
    next_output_ += outputs;
  }
  return written;
}

// An integer rate ratio (88.2 or 44.1 kHz to 22.05 kHz) puts every output on
// a table point: one dot product with the first row, and none of the position
// arithmetic, which cost as much as the products. The same sums as the
// general path, so the same bits.
std::size_t SincResampler::convert_whole_steps(std::span<float> output) {
  const std::size_t taps = settings_.sinc_length;
  const auto half = static_cast<long long>(taps / 2);
  const long long end = first_index_ + static_cast<long long>(held_);
  const auto step = static_cast<long long>(step_);
  std::array<const float*, kDots> inputs{};
  std::array<const float*, kDots> rows{};
  rows.fill(table_.data());
  std::array<float, kDots> sums{};
  std::size_t written = 0;
  std::size_t count = kDots;
  while (count == kDots && written < output.size()) {
    count = 0;
    for (; count < kDots && written + count < output.size(); ++count) {
      const long long n = (static_cast<long long>(next_output_ + count) - static_cast<long long>(delay_)) * step;
      if (n + half >= end) break;  // the last tap is not in yet
      inputs[count] = history_.data() + static_cast<std::size_t>(n - half + 1 - first_index_);
    }
    if (count == 0) break;
    for (std::size_t d = count; d < kDots; ++d) inputs[d] = inputs[count - 1];
    dots(inputs.data(), rows.data(), taps, sums.data());
    std::copy_n(sums.begin(), count, output.begin() + static_cast<std::ptrdiff_t>(written));
    written += count;
    next_output_ += count;
  }
  return written;
}

std::size_t SincResampler::convert_chunk(std::span<float> output) {
  const std::size_t written = whole_step_ ? convert_whole_steps(output) : convert_fractional(output);
  const auto half = static_cast<long long>(settings_.sinc_length / 2);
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
