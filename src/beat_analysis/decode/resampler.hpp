// Asynchronous windowed-sinc sample-rate converter for one channel, fixed
// input: every call consumes exactly one chunk of input frames and produces
// however many output frames that chunk completes.
//
// Output frame k (counting the leading delay) is the band-limited input at
// input time (k - output_delay()) / ratio, so removing output_delay() frames
// aligns output frame i with input time i / ratio exactly.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace corvalane {

enum class SincWindow { blackman_harris_squared };
enum class SincInterpolation { linear };

struct SincResamplerSettings {
  std::size_t sinc_length = 256;   // taps at the input rate; a multiple of 8
  float cutoff = 0.95F;            // fraction of the lower of the two Nyquist frequencies
  std::size_t oversampling = 256;  // table points per input sample
  SincInterpolation interpolation = SincInterpolation::linear;
  SincWindow window = SincWindow::blackman_harris_squared;
  double ratio = 1.0;               // output rate / input rate
  double max_relative_ratio = 1.1;  // headroom of the output size for one call
  std::size_t chunk_frames = 4096;  // input frames consumed by each call
};

class SincResampler {
 public:
  // Fails with a fixed text when a setting is out of range.
  [[nodiscard]] static Result<SincResampler> create(const SincResamplerSettings& settings);

  // Consumes exactly input_frames_next() frames; returns the frames written to
  // the front of `output`, which must hold output_frames_max() frames.
  [[nodiscard]] Result<std::size_t> process(std::span<const float> input, std::span<float> output);
  // As process, for fewer frames: the rest of the chunk is silence.
  [[nodiscard]] Result<std::size_t> process_partial(std::span<const float> input, std::span<float> output);

  void reset();

  std::size_t input_frames_next() const { return settings_.chunk_frames; }
  std::size_t output_frames_max() const { return output_max_; }
  // Latency in output frames: sinc length x ratio / 2, truncated.
  std::size_t output_delay() const { return delay_; }
  double ratio() const { return settings_.ratio; }

 private:
  explicit SincResampler(const SincResamplerSettings& settings);
  void build_table();
  std::size_t convert_chunk(std::span<float> output);
  std::size_t convert_fractional(std::span<float> output);
  std::size_t convert_whole_steps(std::span<float> output);

  SincResamplerSettings settings_;
  std::size_t delay_ = 0;
  std::size_t output_max_ = 0;
  double step_ = 1.0;        // input samples per output sample
  bool whole_step_ = false;  // step_ is a whole number: every output falls on a table point
  // (oversampling + 1) rows of sinc_length taps: row p holds the kernel at
  // fractional offset p / oversampling, so a row lines up with the input.
  std::vector<float> table_;
  // Input history: the last sinc_length frames before the chunk, then the chunk.
  std::vector<float> history_;
  std::size_t held_ = 0;       // frames in history_
  long long first_index_ = 0;  // absolute input index of history_[0]
  unsigned long long next_output_ = 0;
};

}  // namespace corvalane
