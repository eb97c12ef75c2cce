// Decoding for the decks, measured on the samples: channel mapping, exact
// frame counts, alignment after rate conversion, damaged input, the 32-bit
// frame limit.
#include "beat_analysis/decode/playback_decode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "decode/audio_fixtures.hpp"

namespace corvalane::decode {
namespace {

using testing::Pcm;
using testing::sine;
using testing::wav_bytes;
using testing::WavFormat;

// Conversion error allowed against the ideal band-limited signal (-60 dB).
constexpr float kConversionTolerance = 1e-3F;

class DecodePlayback : public ::testing::Test {
 protected:
  std::filesystem::path write_wav(const std::string& name, int rate, int channels, std::size_t frames, WavFormat format,
                                  const testing::SampleAt& sample) {
    const auto path = home_.path() / name;
    corvalane::testing::write_file(path, wav_bytes(rate, channels, frames, format, sample));
    return path;
  }

  // Writes the failing answer beside the test's output, for a look by ear or eye.
  static void keep_on_failure(const std::string& bytes, const std::string& name) {
    if (!::testing::Test::HasFailure()) return;
    std::ofstream(std::filesystem::temp_directory_path() / name, std::ios::binary) << bytes;
    ADD_FAILURE() << "answer kept in " << (std::filesystem::temp_directory_path() / name);
  }

  corvalane::testing::TempHome home_;
};

TEST_F(DecodePlayback, TenSecondsAt44100BecomeExactly480000FramesAt48000) {
  const auto path = write_wav("ten.wav", 44100, 2, 441000, WavFormat::float32,
                              [](int, std::size_t i) { return sine(1000, 44100, i); });
  const auto answer = decode_playback(path, 48000);
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_EQ(answer->size, 3'840'012U);
  const Pcm pcm(*answer);
  EXPECT_EQ(pcm.channels, 2U);
  EXPECT_EQ(pcm.frames, 480'000U);
  EXPECT_EQ(pcm.rate, 48'000U);
  // No start-up delay in front: frame i is the sine at time i / 48000 from
  // the first frames on.
  float worst = 0;
  for (std::size_t i = 64; i < 480'000 - 64; ++i) {
    worst = std::max(worst, std::abs(pcm.left(i) - sine(1000, 48000, i)));
    worst = std::max(worst, std::abs(pcm.right(i) - sine(1000, 48000, i)));
  }
  EXPECT_LT(worst, kConversionTolerance);
  keep_on_failure(sealed_content(*answer), "decode-ten-seconds.pcm");
}

TEST_F(DecodePlayback, ConvertedFrameCountsFollowTheCeilingRule) {
  const struct {
    int source_rate;
    std::size_t source_frames;
    std::uint32_t target_rate;
    std::uint32_t frames;
  } cases[] = {
      {44100, 441001, 48000, 480002},  // 480001.09 rounds up
      {48000, 48000, 44100, 44100},   {44100, 44100, 8000, 8000},   {44100, 44100, 192000, 192000},
      {8000, 1, 192000, 24},          {22050, 12345, 44100, 24690},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.source_rate) + " -> " + std::to_string(c.target_rate));
    const auto path = write_wav("rule.wav", c.source_rate, 1, c.source_frames, WavFormat::pcm16,
                                [&](int, std::size_t i) { return sine(440, c.source_rate, i); });
    const auto answer = decode_playback(path, c.target_rate);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const Pcm pcm(*answer);
    EXPECT_EQ(pcm.frames, c.frames);
    EXPECT_EQ(pcm.rate, c.target_rate);
    EXPECT_EQ(answer->size, 12 + 8 * std::size_t{c.frames});
  }
}

TEST_F(DecodePlayback, ChannelsMapToLeftAndRightWithoutMixing) {
  // Each channel carries its own level, so any mixing shows.
  const auto level = [](int channel, std::size_t i) {
    return static_cast<float>(channel + 1) / 8.0F * (i % 2 == 0 ? 1.0F : -1.0F);
  };
  const struct {
    int channels;
    float left, right;  // levels expected on even frames
  } cases[] = {{1, 1 / 8.0F, 1 / 8.0F}, {2, 1 / 8.0F, 2 / 8.0F}, {3, 1 / 8.0F, 2 / 8.0F}, {6, 1 / 8.0F, 2 / 8.0F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels");
    for (const WavFormat format : {WavFormat::float32, WavFormat::pcm16}) {
      const auto path = write_wav("channels.wav", 44100, c.channels, 1000, format, level);
      const auto answer = decode_playback(path, 44100);  // at the source's rate: samples pass through
      ASSERT_TRUE(answer.ok()) << answer.error();
      const Pcm pcm(*answer);
      ASSERT_EQ(pcm.frames, 1000U);
      const float tolerance = format == WavFormat::pcm16 ? 1.0F / 32767 : 0.0F;
      for (std::size_t i = 0; i < 1000; ++i) {
        const float sign = i % 2 == 0 ? 1.0F : -1.0F;
        ASSERT_NEAR(pcm.left(i), sign * c.left, tolerance) << "frame " << i;
        ASSERT_NEAR(pcm.right(i), sign * c.right, tolerance) << "frame " << i;
      }
    }
  }
}

TEST_F(DecodePlayback, MonoIsTheSameOnBothSidesAfterConversionToo) {
  const auto path =
      write_wav("mono.wav", 44100, 1, 22050, WavFormat::pcm16, [](int, std::size_t i) { return sine(440, 44100, i); });
  const auto answer = decode_playback(path, 48000);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Pcm pcm(*answer);
  ASSERT_EQ(pcm.frames, 24000U);
  for (std::size_t i = 0; i < pcm.frames; ++i) ASSERT_EQ(pcm.left(i), pcm.right(i)) << "frame " << i;
}

TEST_F(DecodePlayback, AnswersLongerThanTheLimitFailInsteadOfWrapping) {
  // The header's count is 32 bits; the limit is lowered here to test its edge.
  const auto path = write_wav("limit.wav", 44100, 2, 4410, WavFormat::pcm16, [](int, std::size_t) { return 0.25F; });
  const struct {
    std::uint32_t rate;
    std::uint64_t limit;
    bool fits;
  } cases[] = {{44100, 4410, true}, {44100, 4409, false}, {48000, 4800, true}, {48000, 4799, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, limit " + std::to_string(c.limit));
    const auto answer = decode_playback(path, c.rate, {.max_frames = c.limit});
    if (c.fits) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(Pcm(*answer).frames, c.limit);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), "track too long: more than " + std::to_string(c.limit) + " frames at " +
                                    std::to_string(c.rate) + " Hz");
    }
  }
}

// Damage in the middle of a compressed file costs the damaged packets only.
TEST_F(DecodePlayback, DamagedPacketsInTheMiddleAreSkipped) {
  constexpr std::size_t kFrames = 44100 * 4;
  const auto source = write_wav("source.wav", 44100, 2, kFrames, WavFormat::pcm16,
                                [](int, std::size_t i) { return sine(440, 44100, i); });
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {{"damaged.flac", {"-c:a", "flac"}}, {"damaged.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = home_.path() / c.name;
    ASSERT_TRUE(testing::ffmpeg_encode(source, path, c.options));
    std::string bytes = corvalane::testing::read_file(path);
    // 4 KiB of noise at the middle: several packets, headers and all.
    std::uint32_t noise = 12345;
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4096; ++i) {
      noise = noise * 1664525 + 1013904223;
      bytes[i] = static_cast<char>(noise >> 24);
    }
    corvalane::testing::write_file(path, bytes);

    const auto answer = decode_playback(path, 44100);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const Pcm pcm(*answer);
    // Most of the file survives, including what follows the damage.
    EXPECT_GT(pcm.frames, kFrames * 8 / 10);
    EXPECT_LT(pcm.frames, kFrames + 44100 / 10);
    double energy = 0;
    for (std::size_t i = pcm.frames - 22050; i < pcm.frames - 2048; ++i) energy += pcm.left(i) * pcm.left(i);
    EXPECT_NEAR(std::sqrt(energy / (22050 - 2048)), 0.5 / std::sqrt(2.0), 0.05);  // the sine's level
  }
}

// Infinities decoded as they stand would turn everything they are mixed with
// into NaN; a damaged packet's huge values would deafen the mix.
TEST_F(DecodePlayback, SamplesThatAreNotFiniteBecomeSilenceAndHugeOnesAreClipped) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> stored = {inf, -inf, std::nanf(""), 1e30F, -20.0F, 0.5F, 7.9F, -8.5F};
  const std::vector<float> decoded = {0.0F, 0.0F, 0.0F, 8.0F, -8.0F, 0.5F, 7.9F, -8.0F};
  const auto path = write_wav("hostile.wav", 44100, 1, 44100, WavFormat::float32,
                              [&](int, std::size_t i) { return stored[i % stored.size()]; });
  const auto kept = decode_playback(path, 44100);
  ASSERT_TRUE(kept.ok()) << kept.error();
  const Pcm pcm(*kept);
  ASSERT_EQ(pcm.frames, 44100U);
  for (std::size_t i = 0; i < pcm.frames; ++i) {
    ASSERT_EQ(pcm.left(i), decoded[i % decoded.size()]) << "frame " << i;
    ASSERT_EQ(pcm.right(i), decoded[i % decoded.size()]) << "frame " << i;
  }
  const auto converted = decode_playback(path, 48000);
  ASSERT_TRUE(converted.ok()) << converted.error();
  for (const float sample : Pcm(*converted).samples) {
    ASSERT_TRUE(std::isfinite(sample));
    ASSERT_LE(std::abs(sample), 16.0F);  // the converter may ring past the clip, not run away
  }
}

// A tiny file declaring 1 Hz asks for gigabytes of output at 48 kHz: the
// answer's size is checked against the memory there is before it is taken.
TEST_F(DecodePlayback, AnAnswerLargerThanTheMemoryFailsBeforeItIsTaken) {
  // 50,000 frames at 1 Hz: 13.9 hours, 19.2 GB at 48 kHz.
  const auto path = write_wav("one-hertz.wav", 1, 1, 50000, WavFormat::pcm16,
                              [](int, std::size_t i) { return i % 2 == 0 ? 0.5F : -0.5F; });
  const auto answer = decode_playback(path, 48000, {.memory_bytes = std::uint64_t{1} << 30});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "not enough memory to decode the track");
}

TEST_F(DecodePlayback, AFileWithoutAudioPacketsHasNoDecodableAudio) {
  const auto path = write_wav("empty.wav", 44100, 2, 0, WavFormat::pcm16, [](int, std::size_t) { return 0.0F; });
  const auto answer = decode_playback(path, 48000);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "no decodable audio");
}

}  // namespace
}  // namespace corvalane::decode
