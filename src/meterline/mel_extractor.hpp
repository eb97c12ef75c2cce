// The mel front end: mono samples at 22,050 Hz to 128-band mel frames at 50
// frames per second; the framing lives inside the model file.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "meterline/inference.hpp"
#include "meterline/tensor.hpp"

namespace corvalane::meterline {

// Samples per mel frame: 22,050 Hz / 50 frames per second. Frame t of N
// samples is centred on sample 441 t, and there are N / 441 + 1 of them.
inline constexpr std::size_t kMelHop = 441;
// Frames of one run of the model on a long track (20 s). The engine sizes
// its buffers by the input: a whole track's take hundreds of megabytes of
// fresh memory, faulted in page by page, where a piece's few megabytes stay
// in the cache and are reused by the next piece. 30 s pieces spilled from
// the cache beside the decoder (the stage took a third longer); below 10 s
// the fixed cost of each run gains on it.
inline constexpr std::size_t kMelPieceFrames = 1000;
// Frames of audio each piece carries on either side of the frames it keeps.
// A frame reads its window around its centre (882 samples in the shipped
// model, 1,024 in the hand-set one); eight hops leave room for windows of up
// to 7,056 samples, so a piece's frames equal those of one run over the track.
inline constexpr std::size_t kMelContextFrames = 8;

// Samples a track needs before its first piece can run: a shorter track runs
// whole, and the first piece reads up to its context after its last frame.
constexpr std::size_t first_piece_samples(std::size_t piece_frames = kMelPieceFrames) {
  return (piece_frames + 2 * kMelContextFrames) * kMelHop;
}

class MelExtractor {
 public:
  explicit MelExtractor(InferenceModel model, std::size_t piece_frames = kMelPieceFrames)
      : model_(std::move(model)), piece_frames_(piece_frames) {}

  // Room for the frames of a track of up to `samples`, taken before the
  // first piece: growing as pieces come would copy what is kept and touch
  // fresh memory each time. Pages are touched only as frames fill them.
  void reserve(std::size_t samples) { frames_.reserve((samples / kMelHop + 1) * kMelBands); }

  // While samples are still arriving: runs every piece whose samples are all
  // in, `samples` being the track's samples from `first_sample` to the last
  // one so far. The frames come out the same as from extract alone.
  [[nodiscard]] Status advance(std::span<const float> samples, std::size_t first_sample = 0);
  // The first track sample the next piece reads: advance needs none before it.
  std::size_t next_piece_first_sample() const;
  // A tensor of shape [1, T, 128] for the whole track, from the pieces that
  // advance ran and the rest.
  [[nodiscard]] Result<Tensor> extract(std::span<const float> samples);
  // The frames the pieces run so far keep (128 values each), as extract will give them.
  std::span<const float> frames_so_far() const { return frames_; }

 private:
  [[nodiscard]] Result<Tensor> run(std::span<const float> samples);
  // Runs the piece that keeps frames from done_frames_ on and appends them;
  // `samples` start at track sample `first_sample`.
  [[nodiscard]] Status run_piece(std::span<const float> samples, std::size_t first_sample, std::size_t track_frames);

  InferenceModel model_;
  std::size_t piece_frames_;
  std::vector<float> piece_;   // a piece reaching past the samples in hand, zeros filled in
  std::vector<float> frames_;  // the kept frames of the pieces run so far
  std::size_t done_frames_ = 0;
};

}  // namespace corvalane::meterline
