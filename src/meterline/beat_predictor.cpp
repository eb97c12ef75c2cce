/*
 * Cuts mel frames into overlapping chunks, runs the model on each and stitches the middle parts of
 * the outputs into one logit per frame. While a track is still arriving, advance runs chunks from
 * the front; finish then runs the rest from the back and hands over the result. Both go through
 * run_chunk and share the logits, the count of chunks run and the end of the finished frames.
 * Where chunks overlap, the earlier chunk's value has to win: advance secures this through
 * filled_, finish through the order in which it writes.
 */
#include "meterline/beat_predictor.hpp"

#include <algorithm>

namespace corvalane::meterline {

std::vector<std::int32_t> generate_starts(std::int64_t frames) {
  const auto t = static_cast<std::int32_t>(frames);
  std::vector<std::int32_t> starts;
  // With a border of 6 this holds for t below 1, so an empty track has no chunks.
  if (t - kChunkBorder < -5) return starts;
  for (std::int32_t i = 0;; ++i) {
    const std::int32_t start = kChunkStep * i - kChunkBorder;
    if (start >= t - kChunkBorder) break;
    starts.push_back(start);
  }
  // Pulls the last chunk back so that it ends 6 frames past the track. For 3,000 frames the loop
  // gives -6, 1482 and 2970, and the last becomes 1506, overlapping its predecessor. A track of up
  // to 1,488 frames keeps its single chunk at -6, as this formula would move it further left.
  if (t > kChunkStep && !starts.empty()) starts.back() = t - (kChunkStep + kChunkBorder);
  return starts;
}

namespace {

// Frames [start, start + 1,500) of the first `t` frames in `frames`, padded as extract_chunk says.
Tensor chunk_of(std::span<const float> frames, std::int64_t t, std::int32_t start) {
  const std::int64_t s = start;
  const std::int64_t left = std::max<std::int64_t>(0, -s);
  const std::int64_t from = std::max<std::int64_t>(0, s);
  const std::int64_t to = std::min<std::int64_t>(t, s + kChunkFrames);
  // The cap makes the chunk of a short track shorter than 1,500 frames: 100 frames from start -6
  // give 6 + 100 + 6 = 112.
  const std::int64_t right = std::min<std::int64_t>(kChunkBorder, std::max<std::int64_t>(0, s + kChunkFrames - t));
  const std::int64_t real = std::max<std::int64_t>(0, to - from);
  const auto count = static_cast<std::size_t>(left + real + right);

  // Filled with zeros at once, so the padding is done and only the real frames need copying,
  // behind the left border.
  Tensor chunk{{1, count, kMelBands}, std::vector<float>(count * kMelBands, 0.0F)};
  const auto first = frames.begin() + static_cast<std::ptrdiff_t>(from * static_cast<std::int64_t>(kMelBands));
  std::copy(first, first + static_cast<std::ptrdiff_t>(real * static_cast<std::int64_t>(kMelBands)),
            chunk.data.begin() + static_cast<std::ptrdiff_t>(left * static_cast<std::int64_t>(kMelBands)));
  return chunk;
}

}  // namespace

Tensor extract_chunk(const Tensor& mel, std::int32_t start) {
  return chunk_of(mel.data, static_cast<std::int64_t>(mel.shape[1]), start);
}

Result<Tensor> extract_output(TensorMap& outputs, std::string_view short_name, std::string_view long_name) {
  if (auto found = take_tensor(outputs, short_name)) return std::move(*found);
  if (auto found = take_tensor(outputs, long_name)) return std::move(*found);
  // Lists what is left in `outputs`. When the downbeat lookup fails, the beat tensor has already
  // been taken and is not named.
  std::string available = "[";
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (i > 0) available += ", ";
    available += "\"" + outputs[i].first + "\"";
  }
  available += "]";
  return error("Model missing output '" + std::string(short_name) + "' (also tried '" + std::string(long_name) +
               "'). Available: " + available);
}

Status ChunkedPrediction::run_chunk(Tensor chunk, std::int32_t start, std::int64_t track_frames,
                                    const ChunkRunner& run) {
  // Must be read before the chunk is moved into the runner.
  const auto m = static_cast<std::int64_t>(chunk.shape[1]);
  auto outputs = run(std::move(chunk));
  if (!outputs) return std::move(outputs).take_error();
  auto beat = extract_output(*outputs, "beat", "beat_logits");
  if (!beat) return std::move(beat).take_error();
  auto downbeat = extract_output(*outputs, "downbeat", "downbeat_logits");
  if (!downbeat) return std::move(downbeat).take_error();
  // A model that returns fewer values than frames is outside what this handles;
  // stop at the shorter output rather than read past it.
  const auto kept_end = std::min({m - kChunkBorder, static_cast<std::int64_t>(beat->data.size()),
                                  static_cast<std::int64_t>(downbeat->data.size())});
  // During advance the track's length is still unknown, so the vectors grow with each chunk. They
  // never shrink here, and new frames hold kUnsetLogit until a chunk supplies a value.
  if (const std::int64_t end = std::min(track_frames, start + kept_end);
      static_cast<std::int64_t>(logits_.beats.size()) < end) {
    logits_.beats.resize(static_cast<std::size_t>(end), kUnsetLogit);
    logits_.downbeats.resize(logits_.beats.size(), kUnsetLogit);
  }
  // Drops the border frames at both ends. In the 112-frame chunk above, i runs from 6 to 105,
  // which is frames 0 to 99.
  for (std::int64_t i = kChunkBorder; i < kept_end; ++i) {
    const std::int64_t frame = start + i;
    // Frames below filled_ already hold an earlier chunk's values.
    if (frame < filled_ || frame >= track_frames) continue;
    logits_.beats[static_cast<std::size_t>(frame)] = beat->data[static_cast<std::size_t>(i)];
    logits_.downbeats[static_cast<std::size_t>(frame)] = downbeat->data[static_cast<std::size_t>(i)];
  }
  return {};
}

Status ChunkedPrediction::advance(std::span<const float> frames, const ChunkRunner& run) {
  // `frames` must start at the track's first frame on every call, not just hold the new ones,
  // because chunk starts count from there. An incomplete last frame is rounded away.
  const auto available = static_cast<std::int64_t>(frames.size() / kMelBands);
  for (;;) {
    // Same formula as generate_starts before its last chunk is moved. The first chunk can run at
    // 1,494 frames, the second at 2,982.
    const auto start = static_cast<std::int32_t>(kChunkStep * static_cast<std::int64_t>(chunks_run_) - kChunkBorder);
    // Once its frames are in, the track is long enough for a chunk after it,
    // so this one is not the last.
    if (start + kChunkFrames > available) return {};
    if (auto ran = run_chunk(chunk_of(frames, available, start), start, available, run); !ran) return ran;
    // Updated only after success, so a failed chunk is tried again on the next call. After the
    // first chunk this is 1,488, the first frame the second chunk keeps.
    filled_ = start + kChunkFrames - kChunkBorder;
    ++chunks_run_;
  }
}

Result<BeatLogits> ChunkedPrediction::finish(const Tensor& mel, const ChunkRunner& run) {
  if (mel.shape.size() != 3 || mel.shape[0] != 1 || mel.shape[2] != kMelBands) {
    return error("Expected mel shape [1, T, 128], got " + format_shape(mel.shape));
  }
  const auto t = static_cast<std::int64_t>(mel.shape[1]);
  // `mel` has to begin with the same frames advance was given, as their logits are kept. This sets
  // the final length even if no chunk is left to run.
  logits_.beats.resize(mel.shape[1], kUnsetLogit);
  logits_.downbeats.resize(mel.shape[1], kUnsetLogit);
  const std::vector<std::int32_t> starts = generate_starts(t);
  // The chunks advance ran are the first ones; the rest go last first, so
  // the earlier chunk's values remain where the last chunk overlaps it.
  for (std::size_t i = starts.size(); i > std::min(chunks_run_, starts.size()); --i) {
    if (auto ran = run_chunk(extract_chunk(mel, starts[i - 1]), starts[i - 1], t, run); !ran) {
      return std::move(ran).take_error();
    }
  }
  // Taking the logits out and resetting the counters readies the object for another track. An
  // error returns before this point and leaves the state as it is.
  BeatLogits logits = std::move(logits_);
  *this = ChunkedPrediction{};
  return logits;
}

Result<BeatLogits> predict_chunks(const Tensor& mel, const ChunkRunner& run) {
  // A fresh object has run no chunks, so finish runs them all.
  return ChunkedPrediction{}.finish(mel, run);
}

// The key must match an input name in the model's graph, or set_input returns an error.
Result<TensorMap> BeatPredictor::run(Tensor chunk) { return model_.run({{"spectrogram", std::move(chunk)}}); }

Status BeatPredictor::advance(std::span<const float> frames) {
  return chunks_.advance(frames, [this](Tensor chunk) { return run(std::move(chunk)); });
}

Result<BeatLogits> BeatPredictor::predict(const Tensor& mel) {
  return chunks_.finish(mel, [this](Tensor chunk) { return run(std::move(chunk)); });
}

}  // namespace corvalane::meterline
