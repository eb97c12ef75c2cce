// Decoding on a thread of its own hands the sink what decoding on the
// caller's thread would, in the same order, and stops when the sink fails.
#include "beat_analysis/decode/decode_ahead.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "beat_analysis/decode/audio_decoder.hpp"
#include "decode/audio_fixtures.hpp"

namespace corvalane::decode {
namespace {

using testing::wav_bytes;
using testing::WavFormat;

// Keeps every buffer it is given, on the thread it is given it, and fails
// its write number `fail_at` (1-based; 0: never).
class RecordingSink final : public AudioSink {
 public:
  explicit RecordingSink(std::size_t fail_at = 0) : fail_at_(fail_at) {}

  Status start(const StreamInfo& info) override {
    rate = info.sample_rate;
    return {};
  }

  Status write(const PlanarAudio& audio) override {
    threads.push_back(std::this_thread::get_id());
    if (++writes == fail_at_) return error("sink is full");
    std::vector<float> buffer;
    for (int c = 0; c < audio.channel_count; ++c)
      buffer.insert(buffer.end(), audio.channels[c], audio.channels[c] + audio.frames);
    buffers.push_back(std::move(buffer));
    return {};
  }

  int rate = 0;
  std::size_t writes = 0;
  std::vector<std::vector<float>> buffers;
  std::vector<std::thread::id> threads;

 private:
  std::size_t fail_at_;
};

std::filesystem::path stereo_mp3(const std::filesystem::path& folder) {
  const auto wav = folder / "two.wav";
  const auto mp3 = folder / "two.mp3";
  corvalane::testing::write_file(wav, wav_bytes(44100, 2, 3 * 44100, WavFormat::pcm16, [](int channel, std::size_t i) {
                                   return 0.3F *
                                          std::sin(0.01F * static_cast<float>(i) * static_cast<float>(channel + 1));
                                 }));
  EXPECT_TRUE(testing::ffmpeg_encode(wav, mp3, {"-c:a", "libmp3lame", "-b:a", "128k"}));
  return mp3;
}

TEST(DecodeAhead, TheSinkGetsWhatDecodingInPlaceGives) {
  corvalane::testing::TempHome home;
  const auto mp3 = stereo_mp3(home.path());
  RecordingSink in_place;
  ASSERT_TRUE(decode_audio_file(mp3, in_place).ok());
  // A backlog of one sample lets one buffer through at a time; the default lets many.
  for (const std::size_t ahead : {std::size_t{1}, kDecodeAheadSamples}) {
    SCOPED_TRACE(ahead);
    RecordingSink ahead_sink;
    ASSERT_TRUE(decode_audio_file_ahead(mp3, ahead_sink, ahead).ok());
    EXPECT_EQ(ahead_sink.rate, 44100);
    EXPECT_EQ(ahead_sink.buffers, in_place.buffers);
    EXPECT_EQ(ahead_sink.threads, std::vector<std::thread::id>(ahead_sink.writes, std::this_thread::get_id()));
  }
}

TEST(DecodeAhead, FailuresAreTheSinksOrTheDecoders) {
  corvalane::testing::TempHome home;
  const auto mp3 = stereo_mp3(home.path());
  for (const std::size_t ahead : {std::size_t{1}, kDecodeAheadSamples}) {
    SCOPED_TRACE(ahead);
    RecordingSink failing(3);
    const Status stopped = decode_audio_file_ahead(mp3, failing, ahead);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), "sink is full");
    EXPECT_EQ(failing.writes, 3U) << "the sink was written to after it failed";
  }
  RecordingSink unused;
  const Status missing = decode_audio_file_ahead(home.path() / "missing.mp3", unused);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(unused.writes, 0U);
}

}  // namespace
}  // namespace corvalane::decode
