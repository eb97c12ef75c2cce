/*
 * Writes small WAV files, and one subtitle file, into a temporary home, decodes each with
 * decode_mono and checks the samples, the duration or the error text. The result is mono at 22,050
 * samples a second and is cut to the seconds asked for, while the duration is that of the whole
 * file. The optional watcher gets a growing prefix of the converted samples during decoding and
 * can end it by returning an error. The memory test decodes in a forked child and learns the
 * outcome from its exit status.
 */
#include "beat_analysis/decode/mono_decode.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "support/signal.hpp"
#include "support/temp_home.hpp"

namespace corvalane {
namespace {

using testing::sine;
using testing::write_wav;

constexpr double kChildSeconds = 720.0;  // what the analysis child asks for

// Writes frames as left, right, left, right. The length comes from the left channel alone, so the
// right one must be at least as long.
std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<float> out;
  for (std::size_t i = 0; i < left.size(); ++i) {
    out.push_back(left[i]);
    out.push_back(right[i]);
  }
  return out;
}

TEST(DecodeMono, LengthAndDurationFollowTheFile) {
  testing::TempHome home;
  struct Case {
    std::uint32_t rate;
    std::size_t frames;
    std::size_t samples;
    double duration;
  };
  // The expected count is frames × 22050 / rate, so 480,000 frames at 48,000 Hz give 220,500. The
  // duration is frames / rate of the input.
  const Case cases[] = {
      {22050, 220500, 220500, 10.0},
      {44100, 441000, 220500, 10.0},
      {48000, 480000, 220500, 10.0},
      {44100, 3000, 1500, 3000.0 / 44100.0},  // shorter than one chunk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto path = home.path() / "tone.wav";
    write_wav(path, sine(440.0, c.rate, c.frames), c.rate, 1);
    auto decoded = decode_mono(path.string(), kChildSeconds);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->samples.size(), c.samples);
    EXPECT_NEAR(decoded->duration, c.duration, 1e-9);
  }
}

TEST(DecodeMono, AnalysisRateFilePassesThroughUnchanged) {
  testing::TempHome home;
  const std::vector<float> tone = sine(1000.0, 22050, 50000);
  write_wav(home.path() / "a.wav", tone, 22050, 1);
  auto decoded = decode_mono((home.path() / "a.wav").string(), kChildSeconds);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // Compared exactly: resampling, scaling or rounding to a coarser sample format would show here.
  EXPECT_EQ(decoded->samples, tone);
}

TEST(DecodeMono, StereoIsMixedToMono) {
  testing::TempHome home;
  const std::vector<float> tone = sine(300.0, 44100, 44100);
  // Each right sample is the negative of the left, so a true mix cancels to exactly zero. A
  // decoder that kept just one channel would pass the equal case but not this one.
  std::vector<float> inverted = tone;
  for (float& s : inverted) s = -s;
  write_wav(home.path() / "mono.wav", tone, 44100, 1);
  write_wav(home.path() / "equal.wav", interleave(tone, tone), 44100, 2);
  write_wav(home.path() / "opposite.wav", interleave(tone, inverted), 44100, 2);

  auto mono = decode_mono((home.path() / "mono.wav").string(), kChildSeconds);
  auto equal = decode_mono((home.path() / "equal.wav").string(), kChildSeconds);
  auto opposite = decode_mono((home.path() / "opposite.wav").string(), kChildSeconds);
  ASSERT_TRUE(mono.ok() && equal.ok() && opposite.ok());
  EXPECT_EQ(equal->samples, mono->samples);
  EXPECT_EQ(opposite->samples.size(), mono->samples.size());
  EXPECT_EQ(testing::rms(opposite->samples), 0.0);
}

TEST(DecodeMono, FifteenMinutesAreCutToTheLimitButTimedWhole) {
  testing::TempHome home;
  const std::size_t frames = 15 * 60 * 22050;
  write_wav(home.path() / "long.wav", std::vector<float>(frames, 0.25F), 22050, 1);
  auto decoded = decode_mono((home.path() / "long.wav").string(), kChildSeconds);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // 720 s × 22,050 = 15,876,000 samples, out of 19,845,000 in the file.
  EXPECT_EQ(decoded->samples.size(), 15'876'000U);
  EXPECT_NEAR(decoded->duration, 900.0, 1e-9);
}

TEST(DecodeMono, ConvertsOnlyTheFirstSecondsOfALongFile) {
  testing::TempHome home;
  write_wav(home.path() / "minute.wav", sine(200.0, 44100, 60 * 44100), 44100, 1);
  auto decoded = decode_mono((home.path() / "minute.wav").string(), 20.0);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->samples.size(), 20U * 22050U);
  EXPECT_NEAR(decoded->duration, 60.0, 1e-9);
}

// The analysis runs its mel front end on what has been converted while the
// decoder goes on: what it is shown must already be final.
TEST(DecodeMono, ConvertedPrefixesAreTheStartOfTheResult) {
  testing::TempHome home;
  write_wav(home.path() / "minute.wav", sine(200.0, 44100, 60 * 44100), 44100, 1);
  std::vector<std::vector<float>> seen;
  std::size_t calls = 0;
  std::size_t longest = 0;
  bool shrank = false;
  const ConvertedPrefix watch = [&](std::span<const float> prefix) -> Status {
    // Compared before longest is raised, or a shorter prefix would go unnoticed.
    shrank |= prefix.size() < longest;
    longest = std::max(longest, prefix.size());
    // Copies the span's contents at that moment, so a later rewrite of the same samples would
    // differ from the final result. One call in 50 is kept to limit the copying.
    if (calls++ % 50 == 0) seen.emplace_back(prefix.begin(), prefix.end());
    return {};
  };
  auto decoded = decode_mono((home.path() / "minute.wav").string(), 20.0, 0, watch);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_FALSE(shrank);
  EXPECT_GT(longest, 19U * 22050U);
  EXPECT_LE(longest, decoded->samples.size()) << "past the cut";
  // Three copies mean at least 101 calls, so the prefixes really came in steps.
  ASSERT_GT(seen.size(), 2U);
  for (const std::vector<float>& prefix : seen) {
    ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), decoded->samples.begin())) << prefix.size();
  }

  // A failure of the watcher ends the decoding with its text.
  std::size_t after_failure = 0;
  // Accepts prefixes shorter than 5 s (110,250 samples), so the refusal falls in the middle of the
  // one-minute file.
  const ConvertedPrefix refuse = [&](std::span<const float> prefix) -> Status {
    if (prefix.size() < 5 * 22050) return {};
    ++after_failure;
    return error("model file unreadable");
  };
  auto refused = decode_mono((home.path() / "minute.wav").string(), kChildSeconds, 0, refuse);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "model file unreadable");
  EXPECT_EQ(after_failure, 1U) << "decoding went on after the failure";
}

TEST(DecodeMono, SamplesThatAreNotFiniteBecomeSilenceAndHugeOnesAreClipped) {
  testing::TempHome home;
  const float inf = std::numeric_limits<float>::infinity();
  // At 22,050 Hz no resampling mixes neighbouring samples, so each value can be checked by itself:
  // 1e30 becomes 8, -20 becomes -8, and 0.5 stays.
  write_wav(home.path() / "hostile.wav", std::vector<float>{inf, -inf, std::nanf(""), 1e30F, -20.0F, 0.5F}, 22050, 1);
  auto decoded = decode_mono((home.path() / "hostile.wav").string(), kChildSeconds);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->samples, (std::vector<float>{0.0F, 0.0F, 0.0F, 8.0F, -8.0F, 0.5F}));
}

// A file declaring 1 Hz: every input frame becomes 22,050 output samples.
// Conversion goes in bounded blocks and stops where the cut needs no more
// input, so memory stays that of the samples kept.
TEST(DecodeMono, AFileDeclaringOneHertzIsConvertedInBoundedMemory) {
  testing::TempHome home;
  // Converted whole, this would be 50,000 × 22,050, about 1.1 billion samples or 4.4 GB of floats;
  // the 20 s cut keeps 441,000.
  std::vector<float> clicks(50000, 0.0F);  // 13.9 hours at 1 Hz
  for (std::size_t i = 0; i < clicks.size(); i += 2) clicks[i] = 0.5F;
  write_wav(home.path() / "one-hertz.wav", clicks, 1, 1);
  constexpr double kSeconds = 20.0;
  // Measured in a child process of its own, so the peak is this decode's.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit code, since a failed expectation recorded here would not
  // reach the parent. Leaving by _exit skips destructors and exit handlers, so the temporary home
  // and the inherited output buffers stay the parent's business.
  if (pid == 0) {
    auto decoded = decode_mono((home.path() / "one-hertz.wav").string(), kSeconds);
    const bool right = decoded.ok() && decoded->samples.size() == 20U * 22050U && decoded->duration == 50000.0;
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where a total over all children could include others.
  ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
  // The exit code means something only after a normal exit; a child killed by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "samples or duration wrong";
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's own memory would swamp the figure
  // Linux gives ru_maxrss in kilobytes.
  const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  EXPECT_LT(peak_mb, 160.0) << "the samples kept take 1.8 MB, the converter's leading delay 11 MB";
#endif
}

TEST(DecodeMono, Failures) {
  testing::TempHome home;
  {
    // The inner scope closes the stream, so the text is on disk before it is decoded.
    std::ofstream subtitles(home.path() / "words.srt");
    subtitles << "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nAgain\n";
  }
  struct Case {
    std::string file;
    std::string text;
  };
  // The first file is never written, so opening it fails; the second opens but holds only text.
  const Case cases[] = {
      {"missing.wav", "No such file or directory (os error 2)"},
      {"words.srt", "no supported audio track"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_mono((home.path() / c.file).string(), kChildSeconds);
    ASSERT_FALSE(decoded.ok()) << c.file;
    EXPECT_EQ(decoded.error(), c.text) << c.file;
  }
}

}  // namespace
}  // namespace corvalane
