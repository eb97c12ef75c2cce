// The shipped model files in the real inference engine against the reference
// the training tools wrote when they exported them: a few seconds of
// generated music, its mel frames from the NumPy front end, and the trained
// network's logits from PyTorch on those frames as one chunk. A file whose
// operators the engine runs differently, or that no longer matches what was
// trained, fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "meterline/inference.hpp"
#include "meterline/tensor.hpp"

namespace corvalane::meterline {
namespace {

const std::string kModels = CORVALANE_METER_LINE_DIR;
constexpr float kMelTolerance = 1e-3F;    // log-mel units
constexpr float kLogitTolerance = 1e-3F;  // the engine's float sums against PyTorch's

// "MLREF1\0\0", samples and frames (uint32), the audio (int16 at 22,050 Hz),
// then float32: the mel frames [frames, 128], beat and downbeat logits.
struct Reference {
  std::vector<float> audio;
  std::vector<float> mel;
  std::vector<float> beat;
  std::vector<float> downbeat;
  std::size_t frames = 0;
};

Reference read_reference() {
  std::ifstream file(CORVALANE_METER_LINE_REFERENCE, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 16 || bytes.compare(0, 8, std::string("MLREF1\0\0", 8)) != 0) {
    throw std::runtime_error("bad reference file");
  }
  std::uint32_t samples = 0;
  std::uint32_t frames = 0;
  std::memcpy(&samples, bytes.data() + 8, 4);
  std::memcpy(&frames, bytes.data() + 12, 4);
  const std::size_t floats = static_cast<std::size_t>(frames) * (kMelBands + 2);
  if (bytes.size() != 16 + std::size_t{samples} * 2 + floats * 4) throw std::runtime_error("bad reference size");
  Reference reference;
  reference.frames = frames;
  const char* at = bytes.data() + 16;
  for (std::uint32_t i = 0; i < samples; ++i, at += 2) {
    std::int16_t pcm = 0;
    std::memcpy(&pcm, at, 2);
    reference.audio.push_back(static_cast<float>(pcm) / 32768.0F);
  }
  auto take = [&](std::vector<float>& out, std::size_t count) {
    out.resize(count);
    std::memcpy(out.data(), at, count * 4);
    at += count * 4;
  };
  take(reference.mel, std::size_t{frames} * kMelBands);
  take(reference.beat, frames);
  take(reference.downbeat, frames);
  return reference;
}

InferenceModel load(const std::string& path) {
  auto model = InferenceRuntime().load_model(path);
  if (!model) throw std::runtime_error(model.error());
  return std::move(model).value();
}

float largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
  float worst = a.size() == b.size() ? 0.0F : INFINITY;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(TrainedModels, MelFrontEndGivesTheReferenceFrames) {
  const Reference reference = read_reference();
  InferenceModel mel = load(kModels + "/mel_spectrogram.onnx");
  auto out = mel.run({{"audio_pcm", Tensor{{1, reference.audio.size()}, reference.audio}}});
  ASSERT_TRUE(out.ok()) << out.error();
  const Tensor& frames = out->front().second;
  ASSERT_EQ(frames.shape, (std::vector<std::size_t>{1, reference.frames, kMelBands}));
  EXPECT_LE(largest_difference(frames.data, reference.mel), kMelTolerance);
}

TEST(TrainedModels, BeatModelGivesTheTrainedLogits) {
  const Reference reference = read_reference();
  InferenceModel beat = load(kModels + "/meterline_small.onnx");
  auto out = beat.run({{"spectrogram", Tensor{{1, reference.frames, kMelBands}, reference.mel}}});
  ASSERT_TRUE(out.ok()) << out.error();
  ASSERT_EQ(out->size(), 2U);
  EXPECT_LE(largest_difference((*out)[0].second.data, reference.beat), kLogitTolerance);
  EXPECT_LE(largest_difference((*out)[1].second.data, reference.downbeat), kLogitTolerance);
  // The reference holds beats: the comparison is not one of two flat lines.
  EXPECT_GT(*std::max_element(reference.beat.begin(), reference.beat.end()), 0.0F);
}

}  // namespace
}  // namespace corvalane::meterline
