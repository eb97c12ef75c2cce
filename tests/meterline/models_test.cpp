// The generated model files through the real inference engine.
#include <gtest/gtest.h>

#include <cmath>

#include "meterline/beat_predictor.hpp"
#include "meterline/inference.hpp"
#include "meterline/mel_extractor.hpp"
#include "meterline/peak_picker.hpp"
#include "support/kick_track.hpp"
#include "support/signal.hpp"

namespace corvalane::meterline {
namespace {

const std::string kModels = CORVALANE_METER_LINE_DIR;
const std::string kVariants = CORVALANE_METER_LINE_TEST_DIR;
// Clicks and plain kicks test the chunking and peak picking, not what the
// shipped networks learned from music: the hand-set pair finds them exactly.
const std::string kHandSet = kVariants + "/hand-set";
constexpr float kFps = 50.0F;            // mel frames per second at 22,050 Hz
constexpr double kBeatTolerance = 0.02;  // s: one mel frame

InferenceModel load(const std::string& path) {
  auto model = InferenceRuntime().load_model(path);
  if (!model) throw std::runtime_error(model.error());
  return std::move(model).value();
}

// Short full-scale noise bursts with a decay, like a click track.
std::vector<float> click_track(double seconds, const std::vector<double>& clicks) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 22050.0), 0.0F);
  std::uint32_t noise = 12345;
  for (double at : clicks) {
    const auto first = static_cast<std::size_t>(at * 22050.0);
    for (std::size_t i = 0; i < 441 && first + i < samples.size(); ++i) {
      noise = noise * 1664525U + 1013904223U;  // Numerical Recipes LCG
      const float white = static_cast<float>(noise >> 8U) / static_cast<float>(1U << 24U) * 2.0F - 1.0F;
      samples[first + i] = white * std::exp(-static_cast<float>(i) / 80.0F);
    }
  }
  return samples;
}

TEST(ModelFiles, NamesAndShapes) {
  InferenceModel mel = load(kModels + "/mel_spectrogram.onnx");
  EXPECT_EQ(mel.input_names(), (std::vector<std::string>{"audio_pcm"}));
  EXPECT_EQ(mel.output_names(), (std::vector<std::string>{"mel_spectrogram"}));
  InferenceModel beat = load(kModels + "/meterline_small.onnx");
  EXPECT_EQ(beat.input_names(), (std::vector<std::string>{"spectrogram"}));
  EXPECT_EQ(beat.output_names(), (std::vector<std::string>{"beat", "downbeat"}));

  // Variable lengths: 1 s and 2.5 s of audio; chunks of 112 and 1,500 frames.
  for (std::size_t samples : {22050U, 55125U}) {
    auto out = mel.run({{"audio_pcm", Tensor{{1, samples}, std::vector<float>(samples, 0.0F)}}});
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->size(), 1U);
    EXPECT_EQ(out->front().first, "mel_spectrogram");
    EXPECT_EQ(out->front().second.shape, (std::vector<std::size_t>{1, samples / 441 + 1, 128}));
  }
  for (std::size_t frames : {112U, 1500U}) {
    auto out = beat.run({{"spectrogram", Tensor{{1, frames, 128}, std::vector<float>(frames * 128, 0.0F)}}});
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->size(), 2U);
    EXPECT_EQ((*out)[0].first, "beat");
    EXPECT_EQ((*out)[1].first, "downbeat");
    EXPECT_EQ((*out)[0].second.shape, (std::vector<std::size_t>{1, frames}));
    EXPECT_EQ((*out)[1].second.shape, (std::vector<std::size_t>{1, frames}));
  }
}

TEST(ModelFiles, RunnerFailures) {
  InferenceModel beat = load(kModels + "/meterline_small.onnx");
  auto unknown = beat.run({{"audio", Tensor{{1, 2, 128}, std::vector<float>(256)}}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find("unknown input name 'audio'"), std::string::npos) << unknown.error();
  auto mismatched = beat.run({{"spectrogram", Tensor{{1, 2, 128}, std::vector<float>(255)}}});
  ASSERT_FALSE(mismatched.ok());
  EXPECT_NE(mismatched.error().find("'spectrogram'"), std::string::npos) << mismatched.error();
  EXPECT_FALSE(InferenceRuntime().load_model(kModels + "/missing.onnx").ok());
}

TEST(ModelFiles, MelModelOfTheWrongShapeIsRefused) {
  MelExtractor extractor(load(kVariants + "/mel_64_bands.onnx"));
  auto mel = extractor.extract(std::vector<float>(22050, 0.0F));
  ASSERT_FALSE(mel.ok());
  EXPECT_EQ(mel.error(), "Unexpected mel shape: [1, 51, 64]");
}

TEST(ModelFiles, LongTrackInPiecesGivesTheFramesOfOneRun) {
  // Clicks over noise through pieces of 200 frames (4 s): the seams, the
  // first piece's zeros before the track and the last piece's after it must
  // not show in any frame. At 13.3 s the last piece keeps 66 frames and is
  // cut short; at 14.5 s it keeps 126 and runs whole.
  for (const double seconds : {13.3, 14.5}) {
    const std::vector<float> clicks = click_track(seconds, {0.004, 3.99, 4.0, 8.01, 12.0, 13.29});
    std::vector<float> audio(clicks.size());
    std::uint32_t noise = 99;
    for (std::size_t i = 0; i < audio.size(); ++i) {
      noise = noise * 1664525U + 1013904223U;
      audio[i] = clicks[i] + 0.2F * (static_cast<float>(noise >> 8U) / static_cast<float>(1U << 24U) - 0.5F);
    }
    constexpr float kTolerance = 1e-4F;  // log-mel units: the engine's own sums may group differently
    for (const std::string& path : {kModels + "/mel_spectrogram.onnx", kHandSet + "/mel_spectrogram.onnx"}) {
      SCOPED_TRACE(path + " over " + std::to_string(seconds) + " s");
      auto whole = load(path).run("audio_pcm", {1, audio.size()}, audio);
      ASSERT_TRUE(whole.ok()) << whole.error();
      const Tensor& expected = whole->front().second;
      auto pieces = MelExtractor(load(path), 200).extract(audio);
      ASSERT_TRUE(pieces.ok()) << pieces.error();
      ASSERT_EQ(pieces->shape, expected.shape);
      ASSERT_EQ(pieces->shape[1], audio.size() / 441 + 1);
      float worst = 0.0F;
      for (std::size_t i = 0; i < expected.data.size(); ++i) {
        worst = std::max(worst, std::abs(pieces->data[i] - expected.data[i]));
      }
      EXPECT_LE(worst, kTolerance);

      // The same pieces run early, as the samples arrive in uneven steps, give the same frames.
      MelExtractor streamed(load(path), 200);
      for (std::size_t arrived = 0; arrived < audio.size(); arrived += 1000 + arrived % 7919) {
        ASSERT_TRUE(streamed.advance(std::span<const float>(audio).first(arrived)).ok());
      }
      auto early = streamed.extract(audio);
      ASSERT_TRUE(early.ok()) << early.error();
      EXPECT_EQ(early->shape, pieces->shape);
      EXPECT_EQ(early->data, pieces->data);
    }
  }
}

TEST(ModelFiles, ClickTrackGivesBeatsOnTheClicks) {
  // 120 BPM for 40 s: longer than one chunk, so the chunk seams are crossed.
  std::vector<double> clicks;
  for (double at = 0.5; at < 39.5; at += 0.5) clicks.push_back(at);
  const std::vector<float> audio = click_track(40.0, clicks);

  MelExtractor extractor(load(kHandSet + "/mel_spectrogram.onnx"));
  auto mel = extractor.extract(audio);
  ASSERT_TRUE(mel.ok()) << mel.error();
  ASSERT_EQ(mel->shape, (std::vector<std::size_t>{1, 2001, 128}));

  for (const char* name : {"meterline_small.onnx", "variants/meterline_long_names.onnx"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(name).starts_with("variants/") ? kVariants + "/" + std::string(name).substr(9)
                                                                        : kHandSet + "/" + name;
    BeatPredictor predictor(load(path));
    auto logits = predictor.predict(*mel);
    ASSERT_TRUE(logits.ok()) << logits.error();
    ASSERT_EQ(logits->beats.size(), 2001U);
    auto analysis = PeakPicker(kFps).decode(logits->beats, logits->downbeats);
    ASSERT_TRUE(analysis.ok());
    ASSERT_EQ(analysis->beats.size(), clicks.size()) << testing::save_failing("click-logits", logits->beats, 50);
    for (std::size_t i = 0; i < clicks.size(); ++i) EXPECT_NEAR(analysis->beats[i], clicks[i], kBeatTolerance);
    // Every downbeat lands on a beat.
    for (float downbeat : analysis->downbeats) {
      EXPECT_TRUE(std::find(analysis->beats.begin(), analysis->beats.end(), downbeat) != analysis->beats.end());
    }
  }
}

TEST(ModelFiles, KickTrackGivesItsTempoInBeatsPerMinute) {
  const std::vector<float> audio = corvalane::testing::kick_track(60.0, 128.0);
  MelExtractor extractor(load(kHandSet + "/mel_spectrogram.onnx"));
  auto mel = extractor.extract(audio);
  ASSERT_TRUE(mel.ok()) << mel.error();
  BeatPredictor predictor(load(kHandSet + "/meterline_small.onnx"));
  auto logits = predictor.predict(*mel);
  ASSERT_TRUE(logits.ok()) << logits.error();
  auto analysis = PeakPicker(kFps).decode(logits->beats, logits->downbeats);
  ASSERT_TRUE(analysis.ok());
  EXPECT_NEAR(static_cast<double>(analysis->beats.size()), 128.0, 1.0)
      << testing::save_failing("kick-logits", logits->beats, 50);
}

TEST(ModelFiles, BeatModelWithoutDownbeatOutputIsRefused) {
  BeatPredictor predictor(load(kVariants + "/meterline_beat_only.onnx"));
  auto logits = predictor.predict(Tensor{{1, 10, 128}, std::vector<float>(1280, 0.0F)});
  ASSERT_FALSE(logits.ok());
  EXPECT_EQ(logits.error(), "Model missing output 'downbeat' (also tried 'downbeat_logits'). Available: [\"onsets\"]");
}

}  // namespace
}  // namespace corvalane::meterline
