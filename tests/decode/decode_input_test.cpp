// What reaches the decoder: regular files only, and only the one named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "beat_analysis/decode/playback_decode.hpp"
#include "decode/audio_fixtures.hpp"

namespace corvalane::decode {
namespace {

using testing::wav_bytes;
using testing::WavFormat;

class DecodeInput : public ::testing::Test {
 protected:
  std::filesystem::path path(const std::string& name) const { return home_.path() / name; }

  std::string tone_wav() const {
    return wav_bytes(44100, 2, 4410, WavFormat::pcm16, [](int, std::size_t i) { return testing::sine(440, 44100, i); });
  }

  corvalane::testing::TempHome home_;
};

TEST_F(DecodeInput, AFifoUnderATrackNameIsRefusedWithoutWaitingForAWriter) {
  const auto fifo = path("x.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto decoding = std::async(std::launch::async, [&] { return decode_playback(fifo, 48000); });
  // Not a timing test: a generous guard so a regression fails instead of hanging.
  if (decoding.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Give the blocked reader a writer and an end, so the test can finish.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "decoding a FIFO blocked";
  }
  const auto answer = decoding.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "not a regular file");
}

TEST_F(DecodeInput, OnlyRegularFilesAreDecoded) {
  corvalane::testing::write_file(path("real.wav"), tone_wav());
  std::filesystem::create_directory(path("folder.wav"));
  std::filesystem::create_symlink("/dev/zero", path("device.wav"));
  std::filesystem::create_symlink(path("real.wav"), path("link.wav"));
  const struct {
    const char* name;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {"real.wav", nullptr},
      {"link.wav", nullptr},  // links to regular files are followed
      {"folder.wav", "not a regular file"},
      {"device.wav", "not a regular file"},
      {"missing.wav", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = decode_playback(path(c.name), 44100);
    if (c.error == nullptr) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(testing::Pcm(*answer).frames, 4410U);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

TEST_F(DecodeInput, ContentThatIsNotAudioAnswersTheDecodersText) {
  corvalane::testing::write_file(path("text.mp3"), std::string(5000, 'x'));
  const auto answer = decode_playback(path("text.mp3"), 48000);
  ASSERT_FALSE(answer.ok());
  EXPECT_FALSE(answer.error().empty());
}

// Lists that name other files or addresses must not make a track out of them
// (FFmpeg's concatenation list would, from beside the list).
TEST_F(DecodeInput, ATrackNeverOpensTheFilesItNames) {
  corvalane::testing::write_file(path("secret.wav"), tone_wav());
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"concat.mp3", "ffconcat version 1.0\nfile secret.wav\n"},
      {"playlist.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsecret.wav\n#EXT-X-ENDLIST\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    corvalane::testing::write_file(path(c.name), c.content);
    const auto answer = decode_playback(path(c.name), 44100);
    EXPECT_FALSE(answer.ok()) << "decoded " << testing::Pcm(answer.value()).frames << " frames";
  }
}

}  // namespace
}  // namespace corvalane::decode
