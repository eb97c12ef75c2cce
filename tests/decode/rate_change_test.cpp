// A file whose sample rate changes midway (two MP3s joined, as recorded mixes
// often are): each stretch is converted from its own rate, for the decks and
// for the analysis alike.
#include <gtest/gtest.h>

#include "beat_analysis/decode/mono_decode.hpp"
#include "beat_analysis/decode/playback_decode.hpp"
#include "decode/audio_fixtures.hpp"

namespace corvalane::decode {
namespace {

using testing::sine;
using testing::wav_bytes;
using testing::WavFormat;

// 5 s of 440 Hz at 44.1 kHz, then 5 s of 660 Hz at 22.05 kHz, as one byte stream.
std::filesystem::path joined_mp3(const std::filesystem::path& folder) {
  const struct {
    const char* name;
    int rate;
    double hz;
  } parts[] = {{"first", 44100, 440.0}, {"second", 22050, 660.0}};
  std::string joined;
  for (const auto& part : parts) {
    const auto wav = folder / (std::string(part.name) + ".wav");
    const auto mp3 = folder / (std::string(part.name) + ".mp3");
    corvalane::testing::write_file(wav,
                                   wav_bytes(part.rate, 1, 5 * static_cast<std::size_t>(part.rate), WavFormat::pcm16,
                                             [&](int, std::size_t i) { return sine(part.hz, part.rate, i); }));
    EXPECT_TRUE(testing::ffmpeg_encode(wav, mp3, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    joined += corvalane::testing::read_file(mp3);
  }
  const auto path = folder / "joined.mp3";
  corvalane::testing::write_file(path, joined);
  return path;
}

// Frequency from the rising zero crossings between two instants.
double frequency(const std::vector<float>& samples, std::size_t step, double rate, double from_s, double to_s) {
  const auto first = static_cast<std::size_t>(from_s * rate);
  const auto last = std::min(static_cast<std::size_t>(to_s * rate), samples.size() / step);
  std::size_t rises = 0;
  for (std::size_t i = first + 1; i < last; ++i) rises += samples[(i - 1) * step] < 0 && samples[i * step] >= 0;
  return last > first ? static_cast<double>(rises) * rate / static_cast<double>(last - first) : 0.0;
}

// ffmpeg's own command line makes 10.07 s of it: the second file's
// encoder delay and padding stay in.
constexpr double kJoinedSeconds = 10.0;
constexpr double kSecondsTolerance = 0.15;
constexpr double kHzTolerance = 3.0;

TEST(DecodeRateChange, EachStretchIsConvertedFromItsOwnRate) {
  corvalane::testing::TempHome home;
  const auto path = joined_mp3(home.path());

  const auto deck = decode_playback(path, 48000);
  ASSERT_TRUE(deck.ok()) << deck.error();
  const testing::Pcm pcm(*deck);
  EXPECT_EQ(pcm.rate, 48000U);
  EXPECT_NEAR(pcm.frames / 48000.0, kJoinedSeconds, kSecondsTolerance);
  EXPECT_NEAR(frequency(pcm.samples, 2, 48000, 1.0, 4.0), 440.0, kHzTolerance);
  EXPECT_NEAR(frequency(pcm.samples, 2, 48000, 6.0, 9.0), 660.0, kHzTolerance);

  const auto analysis = decode_mono(path.string(), 720.0);
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  EXPECT_NEAR(analysis->duration, kJoinedSeconds, kSecondsTolerance);
  EXPECT_NEAR(analysis->samples.size() / 22050.0, analysis->duration, 1e-3);
  EXPECT_NEAR(frequency(analysis->samples, 1, 22050, 1.0, 4.0), 440.0, kHzTolerance);
  EXPECT_NEAR(frequency(analysis->samples, 1, 22050, 6.0, 9.0), 660.0, kHzTolerance);
}

}  // namespace
}  // namespace corvalane::decode
