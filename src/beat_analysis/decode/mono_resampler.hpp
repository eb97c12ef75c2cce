// Streams mono samples of any rate to the analysis rate, 22,050 Hz, in
// fixed chunks, and trims the converter's delay so that output sample i
// stands for input time i / 22,050 s.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "beat_analysis/decode/resampler.hpp"
#include "common/result.hpp"

namespace corvalane {

// The beat tracker's input rate; the mel model frames it at 50 per second.
inline constexpr std::uint32_t kAnalysisRate = 22050;  // Hz
// Taps of the analysis converter's kernel, at the input rate.
inline constexpr std::size_t kAnalysisSincLength = 256;

class StreamingResampler {
 public:
  [[nodiscard]] static Result<StreamingResampler> create(std::uint32_t source_rate);

  // Room for the output of `input_frames` pushed frames, so that a long
  // track's samples are not moved to a larger buffer again and again.
  void reserve(std::uint64_t input_frames);
  [[nodiscard]] Status push(std::span<const float> samples);
  // Flushes the converter and returns ceil(pushed x ratio) samples.
  [[nodiscard]] Result<std::vector<float>> finish() &&;

  // The samples converted so far, the delay left out: they stay as they are.
  std::span<const float> converted() const { return output_; }
  std::size_t delay() const { return delay_; }
  // Input frames past an instant that its output still reads: the kernel's
  // half length, and one more for the fraction.
  std::size_t input_reach() const { return converter_ ? kAnalysisSincLength / 2 + 1 : 0; }
  double ratio() const { return ratio_; }

 private:
  StreamingResampler(double ratio, std::optional<SincResampler> converter);
  [[nodiscard]] Status convert(std::span<const float> chunk, bool partial);

  std::vector<float> pending_;
  std::vector<float> scratch_;
  std::vector<float> output_;
  std::optional<SincResampler> converter_;  // none: the source is at the analysis rate
  std::size_t delay_ = 0;
  std::size_t skipped_ = 0;  // of the delay, frames the converter produced and we left out
  std::uint64_t pushed_ = 0;
  double ratio_ = 1.0;
};

}  // namespace corvalane
