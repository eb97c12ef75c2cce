#include "meterline/mel_extractor.hpp"

namespace corvalane::meterline {

Result<Tensor> MelExtractor::extract(std::span<const float> samples) {
  auto outputs = model_.run("audio_pcm", {1, samples.size()}, samples);
  if (!outputs) return std::move(outputs).take_error();
  auto mel = take_tensor(*outputs, "mel_spectrogram");
  if (!mel) return error("Model missing 'mel_spectrogram' output");
  if (mel->shape.size() != 3 || mel->shape[0] != 1 || mel->shape[2] != kMelBands) {
    return error("Unexpected mel shape: " + format_shape(mel->shape));
  }
  return std::move(*mel);
}

}  // namespace corvalane::meterline
