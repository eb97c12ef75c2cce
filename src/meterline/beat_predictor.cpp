#include "meterline/beat_predictor.hpp"

#include <algorithm>

namespace corvalane::meterline {

std::vector<std::int32_t> generate_starts(std::int64_t frames) {
  const auto t = static_cast<std::int32_t>(frames);
  std::vector<std::int32_t> starts;
  if (t - kChunkBorder < -5) return starts;
  for (std::int32_t i = 0;; ++i) {
    const std::int32_t start = kChunkStep * i - kChunkBorder;
    if (start >= t - kChunkBorder) break;
    starts.push_back(start);
  }
  if (t > kChunkStep && !starts.empty()) starts.back() = t - (kChunkStep + kChunkBorder);
  return starts;
}

Tensor extract_chunk(const Tensor& mel, std::int32_t start) {
  const auto t = static_cast<std::int64_t>(mel.shape[1]);
  const std::int64_t s = start;
  const std::int64_t left = std::max<std::int64_t>(0, -s);
  const std::int64_t from = std::max<std::int64_t>(0, s);
  const std::int64_t to = std::min<std::int64_t>(t, s + kChunkFrames);
  const std::int64_t right = std::min<std::int64_t>(kChunkBorder, std::max<std::int64_t>(0, s + kChunkFrames - t));
  const std::int64_t real = std::max<std::int64_t>(0, to - from);
  const auto frames = static_cast<std::size_t>(left + real + right);

  Tensor chunk{{1, frames, kMelBands}, std::vector<float>(frames * kMelBands, 0.0F)};
  const auto first = mel.data.begin() + static_cast<std::ptrdiff_t>(from * static_cast<std::int64_t>(kMelBands));
  std::copy(first, first + static_cast<std::ptrdiff_t>(real * static_cast<std::int64_t>(kMelBands)),
            chunk.data.begin() + static_cast<std::ptrdiff_t>(left * static_cast<std::int64_t>(kMelBands)));
  return chunk;
}

Result<Tensor> extract_output(TensorMap& outputs, std::string_view short_name, std::string_view long_name) {
  if (auto found = take_tensor(outputs, short_name)) return std::move(*found);
  if (auto found = take_tensor(outputs, long_name)) return std::move(*found);
  std::string available = "[";
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (i > 0) available += ", ";
    available += "\"" + outputs[i].first + "\"";
  }
  available += "]";
  return error("Model missing output '" + std::string(short_name) + "' (also tried '" + std::string(long_name) +
               "'). Available: " + available);
}

Result<BeatLogits> predict_chunks(const Tensor& mel, const ChunkRunner& run) {
  if (mel.shape.size() != 3 || mel.shape[0] != 1 || mel.shape[2] != kMelBands) {
    return error("Expected mel shape [1, T, 128], got " + format_shape(mel.shape));
  }
  const auto t = static_cast<std::int64_t>(mel.shape[1]);
  BeatLogits logits{std::vector<float>(mel.shape[1], kUnsetLogit), std::vector<float>(mel.shape[1], kUnsetLogit)};
  const std::vector<std::int32_t> starts = generate_starts(t);
  for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
    Tensor chunk = extract_chunk(mel, *start);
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
    for (std::int64_t i = kChunkBorder; i < kept_end; ++i) {
      const std::int64_t frame = *start + i;
      if (frame < 0 || frame >= t) continue;
      logits.beats[static_cast<std::size_t>(frame)] = beat->data[static_cast<std::size_t>(i)];
      logits.downbeats[static_cast<std::size_t>(frame)] = downbeat->data[static_cast<std::size_t>(i)];
    }
  }
  return logits;
}

Result<BeatLogits> BeatPredictor::predict(const Tensor& mel) {
  return predict_chunks(mel, [this](Tensor chunk) { return model_.run({{"spectrogram", std::move(chunk)}}); });
}

}  // namespace corvalane::meterline
