// Stereo sample-rate conversion with libsoxr, written straight into the
// answer. Input comes in chunks of any size; `flush` drains the filter, so
// the output holds the whole signal with no start-up delay in front of it.
#pragma once

#include <cstddef>
#include <memory>

#include "beat_analysis/decode/pcm_writer.hpp"
#include "common/result.hpp"

struct soxr;

namespace corvalane::decode {

class StereoResampler {
 public:
  // The converter's own text when it cannot be made (e.g. a rate of 0).
  static Result<StereoResampler> create(double input_rate, double output_rate);

  // Converts one chunk of planar input (left and right may be the same plane),
  // at most 65,536 output frames per call of the converter.
  Status process(const float* left, const float* right, std::size_t frames, PcmWriter& out);
  // Input frames whose output fits one call of the converter (at least 1).
  std::size_t block_frames() const;
  // Ends the input and writes what the filter still holds.
  Status flush(PcmWriter& out);

 private:
  struct Deleter {
    void operator()(soxr* converter) const;
  };
  StereoResampler(soxr* converter, double ratio) : converter_(converter), ratio_(ratio) {}

  std::unique_ptr<soxr, Deleter> converter_;
  double ratio_;  // output frames per input frame
};

}  // namespace corvalane::decode
