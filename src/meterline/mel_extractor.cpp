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

// Piece p keeps frames [p x piece, (p + 1) x piece) and reads the samples
// from kMelContextFrames hops before the first to as many after the last,
// zeros outside the track as the model's own padding. Every piece has the
// same length, so the engine keeps its buffers from one piece to the next;
// but the track's last piece, when it keeps less than half a piece, is cut
// to what it keeps: setting the engine up for its length costs less than
// the frames it would compute for nothing.
Status MelExtractor::run_piece(std::span<const float> samples, std::size_t first_sample, std::size_t track_frames) {
  const std::size_t context = kMelContextFrames * kMelHop;
  const std::size_t keep = std::min(piece_frames_, track_frames - done_frames_);
  const std::size_t length = keep <= piece_frames_ / 2 ? keep : piece_frames_;
  const std::size_t piece_samples = (length + 2 * kMelContextFrames) * kMelHop;
  const std::size_t piece_output = piece_samples / kMelHop + 1;
  // The piece's sample 0 is the track's sample `start`, which may lie before the track.
  const auto start = static_cast<std::ptrdiff_t>(done_frames_ * kMelHop) - static_cast<std::ptrdiff_t>(context);
  const auto first = static_cast<std::ptrdiff_t>(first_sample);
  const auto from = std::max<std::ptrdiff_t>(first, start);
  const auto to =
      std::min(first + static_cast<std::ptrdiff_t>(samples.size()), start + static_cast<std::ptrdiff_t>(piece_samples));
  std::span<const float> piece;
  if (from == start && to - from == static_cast<std::ptrdiff_t>(piece_samples)) {
    piece = samples.subspan(static_cast<std::size_t>(from - first), piece_samples);  // all inside: no copy
  } else {
    piece_.assign(piece_samples, 0.0F);
    if (to > from)
      std::copy(samples.begin() + (from - first), samples.begin() + (to - first), piece_.begin() + (from - start));
    piece = piece_;
  }
  auto part = run(piece);
  if (!part) return std::move(part).take_error();
  if (part->shape[1] != piece_output) return error("Unexpected mel shape: " + format_shape(part->shape));
  const auto kept = part->data.begin() + static_cast<std::ptrdiff_t>(kMelContextFrames * kMelBands);
  frames_.insert(frames_.end(), kept, kept + static_cast<std::ptrdiff_t>(keep * kMelBands));
  done_frames_ += keep;
  return {};
}

std::size_t MelExtractor::next_piece_first_sample() const {
  return done_frames_ > kMelContextFrames ? (done_frames_ - kMelContextFrames) * kMelHop : 0;
}

Status MelExtractor::advance(std::span<const float> samples, std::size_t first_sample) {
  const std::size_t end = first_sample + samples.size();
  // Whether the track runs whole or in pieces is only known for sure once it
  // is longer than one piece.
  if (end < first_piece_samples(piece_frames_) || first_sample > next_piece_first_sample()) return {};
  // A piece runs once the last sample it reads is in. The track goes on past
  // it, so the piece keeps all its frames.
  while ((done_frames_ + piece_frames_ + kMelContextFrames) * kMelHop <= end) {
    if (auto ran = run_piece(samples, first_sample, done_frames_ + piece_frames_); !ran) return ran;
  }
  return {};
}

Result<Tensor> MelExtractor::extract(std::span<const float> samples) {
  const std::size_t frames = samples.size() / kMelHop + 1;
  if (frames <= piece_frames_ + 2 * kMelContextFrames) return run(samples);
  frames_.reserve(frames * kMelBands);
  while (done_frames_ < frames) {
    if (auto ran = run_piece(samples, 0, frames); !ran) return std::move(ran).take_error();
  }
  Tensor mel{{1, frames, kMelBands}, std::move(frames_)};
  frames_ = {};
  done_frames_ = 0;
  return mel;
}

}  // namespace corvalane::meterline
