#include "beat_analysis/decode/mono_resampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "support/signal.hpp"

namespace corvalane {
namespace {

using testing::decibels;
using testing::rms;
using testing::save_failing;
using testing::sine;

constexpr double kAliasFloorDb = -60.0;  // what may remain of a tone above the output's Nyquist frequency
constexpr double kPassbandToleranceDb = 0.1;

// Pushes in uneven pieces, as decoded buffers arrive.
std::vector<float> resample(std::uint32_t rate, const std::vector<float>& input) {
  auto resampler = StreamingResampler::create(rate);
  EXPECT_TRUE(resampler.ok()) << (resampler ? "" : resampler.error());
  std::span<const float> rest(input);
  for (std::size_t piece = 1; !rest.empty(); piece = piece * 3 + 1) {
    const std::size_t take = std::min(rest.size(), piece % 5000 + 1);
    EXPECT_TRUE(resampler->push(rest.first(take)).ok());
    rest = rest.subspan(take);
  }
  auto output = std::move(*resampler).finish();
  EXPECT_TRUE(output.ok());
  return std::move(output).value();
}

TEST(MonoResampler, OutputLengthIsInputLengthTimesRatioRoundedUp) {
  struct Case {
    std::uint32_t rate;
    std::size_t frames;
    std::size_t expected;
  };
  const Case cases[] = {
      {22050, 220500, 220500},  // ten seconds pass through
      {44100, 441000, 220500},  // ten seconds
      {48000, 480000, 220500},  // ceil(480,000 x 22,050 / 48,000)
      {16000, 160000, 220500},  // upsampling
      {44100, 1000, 500},       // shorter than one chunk: all of it comes from finish
      {48000, 4095, 1882},      // ceil(4,095 x 0.459375)
      {48000, 4096, 1882},      // exactly one chunk
      {44100, 1, 1},           {44100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.frames << " frames");
    EXPECT_EQ(resample(c.rate, sine(440.0, c.rate, c.frames)).size(), c.expected);
  }
}

TEST(MonoResampler, AnalysisRatePassesThroughUnchanged) {
  const std::vector<float> input = sine(1000.0, 22050, 10000);
  auto resampler = StreamingResampler::create(22050);
  ASSERT_TRUE(resampler.ok());
  EXPECT_EQ(resampler->delay(), 0U);
  EXPECT_EQ(resample(22050, input), input);
}

TEST(MonoResampler, ReportsDelayOfHalfTheSincInOutputFrames) {
  struct Case {
    std::uint32_t rate;
    std::size_t delay;
  };
  // 256 taps x ratio / 2, truncated.
  for (const Case& c : {Case{44100, 64}, Case{48000, 58}, Case{16000, 176}}) {
    auto resampler = StreamingResampler::create(c.rate);
    ASSERT_TRUE(resampler.ok());
    EXPECT_EQ(resampler->delay(), c.delay) << c.rate;
  }
}

TEST(MonoResampler, ClickAtOneSecondLandsOnSampleAtOneSecond) {
  for (std::uint32_t rate : {44100U, 48000U, 32000U, 16000U}) {
    SCOPED_TRACE(rate);
    std::vector<float> input(2 * rate, 0.0F);
    input[rate] = 1.0F;  // 1.000 s
    const std::vector<float> output = resample(rate, input);
    const auto peak = std::max_element(output.begin(), output.end()) - output.begin();
    EXPECT_NEAR(static_cast<double>(peak), 22050.0, 1.0)
        << save_failing("click-" + std::to_string(rate), output, 22050);
  }
}

TEST(MonoResampler, ToneAboveTheOutputNyquistIsRemoved) {
  // 13 kHz lies above 11,025 Hz: anything left of it is an alias.
  for (std::uint32_t rate : {44100U, 48000U}) {
    SCOPED_TRACE(rate);
    const std::vector<float> input = sine(13000.0, rate, 4 * rate);
    const std::vector<float> output = resample(rate, input);
    // Away from the edges, where the tone starts and stops.
    const std::span<const float> middle = std::span(output).subspan(22050, 2 * 22050);
    const double level = decibels(rms(middle) / rms(input));
    EXPECT_LE(level, kAliasFloorDb) << save_failing("alias-" + std::to_string(rate), output, 22050);
  }
}

TEST(MonoResampler, TonesInThePassbandKeepTheirLevel) {
  for (std::uint32_t rate : {44100U, 48000U, 16000U}) {
    for (double hz : {100.0, 1000.0, 5000.0}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz source, " << hz << " Hz tone");
      const std::vector<float> output = resample(rate, sine(hz, rate, 2 * rate));
      const std::span<const float> middle = std::span(output).subspan(11025, 22050);
      const std::vector<float> expected = sine(hz, 22050, 22050 + 11025);
      const double level = decibels(rms(middle) / rms(std::span(expected).subspan(11025)));
      EXPECT_NEAR(level, 0.0, kPassbandToleranceDb) << save_failing("passband", output, 22050);
    }
  }
}

TEST(MonoResampler, OutputFollowsTheInputInTime) {
  // A 440 Hz tone comes out in phase with the same tone made at 22,050 Hz.
  const std::vector<float> output = resample(48000, sine(440.0, 48000, 48000));
  const std::vector<float> expected = sine(440.0, 22050, output.size());
  double worst = 0.0;
  for (std::size_t i = 2000; i + 2000 < output.size(); ++i) {
    worst = std::max(worst, static_cast<double>(std::abs(output[i] - expected[i])));
  }
  EXPECT_LT(worst, 1e-3) << save_failing("phase", output, 22050);
}

// FNV-1a over the samples' bits.
std::uint64_t bits_digest(const std::vector<float>& samples) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (float sample : samples) {
    hash ^= std::bit_cast<std::uint32_t>(sample);
    hash *= 1099511628211ULL;
  }
  return hash;
}

TEST(MonoResampler, SamplesStayTheOnesTheGridWasTunedOn) {
  // The beat grid was tuned on this converter's exact output: a faster
  // evaluation of the kernel must give the same bits. Input: a chirp over
  // the whole band with a click every 1,000 frames.
  struct Case {
    std::uint32_t rate;
    std::uint64_t digest;
  };
  const Case cases[] = {{44100, 0xd33b171adfad292bULL},
                        {48000, 0x93e3f5e3f9594b5fULL},
                        {32000, 0x5976e382ddf3ddd9ULL},
                        {16000, 0x34ea5ec9eb14e55fULL},
                        {96000, 0x06ab9e8417e31829ULL}};
  for (const Case& c : cases) {
    std::vector<float> input(3 * c.rate + 777);
    for (std::size_t i = 0; i < input.size(); ++i) {
      const double t = static_cast<double>(i) / c.rate;
      input[i] = 0.5F * static_cast<float>(std::sin(2.0 * std::numbers::pi * (20.0 + 2000.0 * t) * t));
      if (i % 1000 == 0) input[i] += 0.4F;
    }
    const std::vector<float> output = resample(c.rate, input);
    EXPECT_EQ(bits_digest(output), c.digest) << c.rate << " Hz";
  }
}

}  // namespace
}  // namespace corvalane
