#include "meterline/mel_extractor.hpp"

#include <algorithm>
#include <vector>

namespace corvalane::meterline {

Result<Tensor> MelExtractor::run(std::span<const float> samples) {
  auto outputs = model_.run("audio_pcm", {1, samples.size()}, samples);
  if (!outputs) return std::move(outputs).take_error();
  auto mel = take_tensor(*outputs, "mel_spectrogram");
  if (!mel) return error("Model missing 'mel_spectrogram' output");
  if (mel->shape.size() != 3 || mel->shape[0] != 1 || mel->shape[2] != kMelBands) {
    return error("Unexpected mel shape: " + format_shape(mel->shape));
  }
  return std::move(*mel);
}

Result<Tensor> MelExtractor::extract(std::span<const float> samples) {
  const std::size_t frames = samples.size() / kMelHop + 1;
  if (frames <= piece_frames_ + 2 * kMelContextFrames) return run(samples);

  // Piece p keeps frames [p x piece, (p + 1) x piece) and reads the samples
  // from kMelContextFrames hops before the first to as many after the last,
  // zeros outside the track as the model's own padding. Every piece has the
  // same length, so the engine keeps its buffers from one piece to the next.
  const std::size_t context = kMelContextFrames * kMelHop;
  std::vector<float> piece((piece_frames_ + 2 * kMelContextFrames) * kMelHop);
  const std::size_t piece_output = piece.size() / kMelHop + 1;
  Tensor mel{{1, frames, kMelBands}, std::vector<float>(frames * kMelBands)};
  for (std::size_t first = 0; first < frames; first += piece_frames_) {
    // The piece's sample 0 is the track's sample `start`, which may lie before the track.
    const auto start = static_cast<std::ptrdiff_t>(first * kMelHop) - static_cast<std::ptrdiff_t>(context);
    const auto from = std::max<std::ptrdiff_t>(0, start);
    const auto to =
        std::min(static_cast<std::ptrdiff_t>(samples.size()), start + static_cast<std::ptrdiff_t>(piece.size()));
    std::fill(piece.begin(), piece.end(), 0.0F);
    if (to > from) std::copy(samples.begin() + from, samples.begin() + to, piece.begin() + (from - start));
    auto part = run(piece);
    if (!part) return part;
    if (part->shape[1] != piece_output) return error("Unexpected mel shape: " + format_shape(part->shape));
    const std::size_t keep = std::min(piece_frames_, frames - first);
    std::copy_n(part->data.begin() + static_cast<std::ptrdiff_t>(kMelContextFrames * kMelBands), keep * kMelBands,
                mel.data.begin() + static_cast<std::ptrdiff_t>(first * kMelBands));
  }
  return mel;
}

}  // namespace corvalane::meterline
