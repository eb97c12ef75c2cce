// The networks on their own thread, fed as decoding goes: the same logits
// as running them on the whole track, failures passed on, and no model
// touched for a track that never reached the first piece.
#include "beat_analysis/tracker_thread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "meterline/mel_extractor.hpp"

namespace corvalane::beat_analysis {
namespace {

const std::string kModels = CORVALANE_METER_LINE_DIR;

Result<TrackerModels> load_models() {
  const meterline::InferenceRuntime runtime;
  auto mel = runtime.load_model(kModels + "/mel_spectrogram.onnx");
  if (!mel) return std::move(mel).take_error();
  auto beats = runtime.load_model(kModels + "/meterline_small.onnx");
  if (!beats) return std::move(beats).take_error();
  return TrackerModels{std::move(mel).value(), std::move(beats).value()};
}

// 75 s at 124 BPM: a decaying low sine for the kick, noise on the off-beats.
std::vector<float> dance_loop() {
  std::vector<float> samples(75 * 22050);
  std::uint32_t noise = 7;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / 22050.0;
    const double beat = std::fmod(t * 124.0 / 60.0, 1.0) * 60.0 / 124.0;
    const double off = std::fmod(t * 124.0 / 60.0 + 0.5, 1.0) * 60.0 / 124.0;
    noise = noise * 1664525U + 1013904223U;
    const double white = static_cast<double>(noise >> 8U) / static_cast<double>(1U << 24U) - 0.5;
    samples[i] = static_cast<float>(0.8 * std::sin(2.0 * M_PI * 55.0 * beat) * std::exp(-beat * 20.0) +
                                    0.1 * white * std::exp(-off * 60.0));
  }
  return samples;
}

TEST(TrackerThread, FedAsItDecodesItGivesTheLogitsOfTheWholeTrack) {
  const std::vector<float> audio = dance_loop();
  auto models = load_models();
  ASSERT_TRUE(models.ok()) << models.error();
  meterline::MelExtractor extractor(std::move(models->mel));
  auto mel = extractor.extract(audio);
  ASSERT_TRUE(mel.ok()) << mel.error();
  meterline::BeatPredictor predictor(std::move(models->beats));
  auto whole = predictor.predict(*mel);
  ASSERT_TRUE(whole.ok()) << whole.error();

  TrackerThread tracker(load_models);
  std::size_t fed = 0;
  for (std::size_t step = 577; fed + step < audio.size(); fed += step, step = step * 3 % 50000 + 1) {
    ASSERT_TRUE(tracker.feed(std::span<const float>(audio).first(fed + step)).ok());
  }
  auto streamed = tracker.finish(audio);
  ASSERT_TRUE(streamed.ok()) << streamed.error();
  EXPECT_EQ(streamed->logits.beats, whole->beats);
  EXPECT_EQ(streamed->logits.downbeats, whole->downbeats);
  EXPECT_GT(streamed->mel_ms, 0.0);
  EXPECT_GT(streamed->predict_ms, 0.0);
}

TEST(TrackerThread, ModelsLoadOnlyForATrackThatReachedTheFirstPieceOrItsEnd) {
  const std::vector<float> audio = dance_loop();
  std::atomic<int> loads = 0;
  const ModelLoader counted = [&] {
    ++loads;
    return load_models();
  };
  {
    // Decoding failed 20 s in: nobody asks for the output.
    TrackerThread tracker(counted);
    ASSERT_TRUE(tracker.feed(std::span<const float>(audio).first(20 * 22050)).ok());
  }
  EXPECT_EQ(loads, 0);
  {
    TrackerThread tracker(counted);  // a short track, whole at its end
    auto output = tracker.finish(std::span<const float>(audio).first(20 * 22050));
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_EQ(output->logits.beats.size(), 20U * 50U + 1U);
  }
  EXPECT_EQ(loads, 1);
}

TEST(TrackerThread, ALoadFailureStopsTheFeedAndIsTheResult) {
  const std::vector<float> audio = dance_loop();
  TrackerThread tracker([]() -> Result<TrackerModels> { return error("Failed to parse ONNX model"); });
  // The thread fails once the first piece is in; the feed says so from then on.
  Status fed;
  for (std::size_t at = 0; at < audio.size() && fed.ok(); at += 22050) {
    fed = tracker.feed(std::span<const float>(audio).first(std::min<std::size_t>(at + 22050, audio.size())));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fed.ok() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fed = tracker.feed(audio);
  }
  auto output = tracker.finish(audio);
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error(), "Failed to parse ONNX model");
  EXPECT_FALSE(fed.ok());
  EXPECT_EQ(fed.error(), "Failed to parse ONNX model");
}

}  // namespace
}  // namespace corvalane::beat_analysis
