#include "meterline/mel_extractor.hpp"

namespace corvalane::meterline {

Result<Tensor> MelExtractor::extract(std::span<const float> samples) {
  // Built in place: a braced list would copy the samples once more.
  std::vector<std::pair<std::string, Tensor>> inputs;
  inputs.emplace_back("audio_pcm", Tensor{{1, samples.size()}, std::vector<float>(samples.begin(), samples.end())});
  auto outputs = model_.run(std::move(inputs));
  if (!outputs) return std::move(outputs).take_error();
  auto mel = take_tensor(*outputs, "mel_spectrogram");
  if (!mel) return error("Model missing 'mel_spectrogram' output");
  if (mel->shape.size() != 3 || mel->shape[0] != 1 || mel->shape[2] != kMelBands) {
    return error("Unexpected mel shape: " + format_shape(mel->shape));
  }
  return std::move(*mel);
}

}  // namespace corvalane::meterline
