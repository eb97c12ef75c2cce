// The mel front end: mono samples at 22,050 Hz to 128-band mel frames at 50
// frames per second; the framing lives inside the model file.
#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include "common/result.hpp"
#include "meterline/inference.hpp"
#include "meterline/tensor.hpp"

namespace corvalane::meterline {

// Samples per mel frame: 22,050 Hz / 50 frames per second. Frame t of N
// samples is centred on sample 441 t, and there are N / 441 + 1 of them.
inline constexpr std::size_t kMelHop = 441;
// Frames of one run of the model on a long track (30 s). The engine sizes
// its buffers by the input: a whole track's take hundreds of megabytes of
// fresh memory, faulted in page by page, where a piece's few megabytes stay
// in the cache and are reused by the next piece.
inline constexpr std::size_t kMelPieceFrames = 1500;
// Frames of audio each piece carries on either side of the frames it keeps.
// A frame reads its window around its centre (882 samples in the shipped
// model, 1,024 in the hand-set one); eight hops leave room for windows of up
// to 7,056 samples, so a piece's frames equal those of one run over the track.
inline constexpr std::size_t kMelContextFrames = 8;

class MelExtractor {
 public:
  explicit MelExtractor(InferenceModel model, std::size_t piece_frames = kMelPieceFrames)
      : model_(std::move(model)), piece_frames_(piece_frames) {}

  // A tensor of shape [1, T, 128].
  [[nodiscard]] Result<Tensor> extract(std::span<const float> samples);

 private:
  [[nodiscard]] Result<Tensor> run(std::span<const float> samples);

  InferenceModel model_;
  std::size_t piece_frames_;
};

}  // namespace corvalane::meterline
