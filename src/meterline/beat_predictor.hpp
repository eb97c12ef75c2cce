// Chunked beat and downbeat prediction: the beat model reads the mel frames
// in overlapping chunks of 30 s and gives one logit per frame.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "meterline/inference.hpp"
#include "meterline/tensor.hpp"

namespace corvalane::meterline {

inline constexpr std::int32_t kChunkFrames = 1500;                           // 30 s at 50 frames per second
inline constexpr std::int32_t kChunkBorder = 6;                              // frames at each end without context
inline constexpr std::int32_t kChunkStep = kChunkFrames - 2 * kChunkBorder;  // 1,488: kept regions tile
inline constexpr float kUnsetLogit = -1000.0F;

struct BeatLogits {
  std::vector<float> beats;
  std::vector<float> downbeats;
};

// Runs the beat model on one chunk [1, m, 128] and returns its outputs.
using ChunkRunner = std::function<Result<TensorMap>(Tensor chunk)>;

// Chunk starts for T frames; the first is -6 and the last chunk's kept
// frames end at frame T.
std::vector<std::int32_t> generate_starts(std::int64_t frames);

// Frames [start, start + 1,500) of a [1, T, 128] mel tensor, zero-padded at
// the left and with at most 6 zero frames after the last real one.
Tensor extract_chunk(const Tensor& mel, std::int32_t start);

// Removes the output named `short_name`, failing that `long_name`.
[[nodiscard]] Result<Tensor> extract_output(TensorMap& outputs, std::string_view short_name,
                                            std::string_view long_name);

// The chunk loop, able to start before the track's last frame is known:
// every chunk but the last is whole once its 1,500 frames are in, and the
// frames it keeps are its own (an earlier chunk's values win where chunks
// overlap). The last chunk ends at the track's end, so it waits for finish.
class ChunkedPrediction {
 public:
  // Runs each chunk that lies within `frames`, the track's first frames so
  // far (128 values each), and is certain not to be the last.
  [[nodiscard]] Status advance(std::span<const float> frames, const ChunkRunner& run);
  // The logits of every frame of the whole track, the remaining chunks run
  // last first.
  [[nodiscard]] Result<BeatLogits> finish(const Tensor& mel, const ChunkRunner& run);

 private:
  // Runs the chunk at `start` and keeps its values for frames from filled_ on.
  [[nodiscard]] Status run_chunk(Tensor chunk, std::int32_t start, std::int64_t track_frames, const ChunkRunner& run);

  BeatLogits logits_;
  std::int64_t filled_ = 0;  // frames [0, filled_) have their final values
  std::size_t chunks_run_ = 0;
};

// The chunk loop on any runner for a whole track, last chunk first.
[[nodiscard]] Result<BeatLogits> predict_chunks(const Tensor& mel, const ChunkRunner& run);

class BeatPredictor {
 public:
  explicit BeatPredictor(InferenceModel model) : model_(std::move(model)) {}

  // As ChunkedPrediction::advance, with the beat model.
  [[nodiscard]] Status advance(std::span<const float> frames);
  // The logits of the whole track: the chunks advance did not run.
  [[nodiscard]] Result<BeatLogits> predict(const Tensor& mel);

 private:
  [[nodiscard]] Result<TensorMap> run(Tensor chunk);

  InferenceModel model_;
  ChunkedPrediction chunks_;
};

}  // namespace corvalane::meterline
