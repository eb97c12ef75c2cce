// The decode_track command: names, rates and the diagnostic line, directly
// and through the real registry.
#include "beat_analysis/decode/decode_track.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "decode/audio_fixtures.hpp"

namespace corvalane::decode {
namespace {

using testing::Pcm;
using testing::wav_bytes;
using testing::WavFormat;

// Each test gets a fresh temporary home whose library holds the crate Set with tone.wav, one
// second of stereo sound. Tests either call the command in this process through run, or start the
// command-line program on the same home.
class DecodeTrack : public ::testing::Test {
 protected:
  void SetUp() override { put_track("Set", "tone.wav", 44100); }

  // The file is written at 44100 Hz, so 4410 frames give a tenth of a second. Both channels carry
  // the same 440 Hz sine.
  void put_track(const std::string& crate, const std::string& track, std::size_t frames) {
    corvalane::testing::write_file(
        home_.library() / crate / track,
        wav_bytes(44100, 2, frames, WavFormat::pcm16, [](int, std::size_t i) { return testing::sine(440, 44100, i); }));
  }

  // The answer, with what the command wrote to standard error.
  std::pair<Result<RawBytes>, std::string> run(const std::string& crate, const std::string& track, std::uint32_t rate) {
    ::testing::internal::CaptureStderr();
    // Decoding has to finish before the captured text is fetched, since fetching also ends the
    // capture.
    auto answer = decode_track(crate, track, rate);
    return {std::move(answer), ::testing::internal::GetCapturedStderr()};
  }

  corvalane::testing::TempHome home_;
};

TEST_F(DecodeTrack, NamesAndRatesAreCheckedBeforeDecoding) {
  // ../Set/tone.wav would lead to the real file and is refused all the same, so names are judged
  // by their form. notes.txt was never created, yet the error is about its type and not about a
  // missing file.
  const struct {
    const char* crate;
    const char* track;
    std::uint32_t rate;
    const char* error;
  } cases[] = {
      {"..", "tone.wav", 48000, "Invalid crate or track name"},
      {"Set", "../Set/tone.wav", 48000, "Invalid crate or track name"},
      {"Set", "  ", 48000, "Invalid crate or track name"},
      {"Set", "a\\b.wav", 48000, "Invalid crate or track name"},
      // The audio check comes before the rate check.
      {"Set", "notes.txt", 7999, "Unsupported audio file"},
      {"Set", "tone", 48000, "Unsupported audio file"},
      {"Set", "tone.wav", 7999, "Unsupported sample rate"},
      {"Set", "tone.wav", 192001, "Unsupported sample rate"},
      {"Set", "tone.wav", 0, "Unsupported sample rate"},
      {"Set", "tone.wav", 4294967295U, "Unsupported sample rate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.crate) + " / " + c.track + " @ " + std::to_string(c.rate));
    const auto [answer, log] = run(c.crate, c.track, c.rate);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(log, "");  // refused before any decoding
  }
}

TEST_F(DecodeTrack, TheRateRangeIsInclusive) {
  for (const std::uint32_t rate : {8000U, 44100U, 48000U, 192000U}) {
    SCOPED_TRACE(rate);
    const auto [answer, log] = run("Set", "tone.wav", rate);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const Pcm pcm(answer->sealed);
    EXPECT_EQ(pcm.channels, 2U);
    // The source has exactly 44100 frames, so conversion may neither drop nor add a frame at the
    // ends: 8000 frames at 8000 Hz, 192000 at 192000 Hz.
    EXPECT_EQ(pcm.frames, rate);  // one second of audio
    EXPECT_EQ(pcm.rate, rate);
  }
}

// The samples are written once, into the memfd that goes to the page as it is.
TEST_F(DecodeTrack, TheAnswerIsTheSealedMemfdTheSamplesWereWrittenTo) {
  const auto [answer, log] = run("Set", "tone.wav", 48000);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->bytes.empty()) << "a copy in memory";
  ASSERT_TRUE(answer->sealed.fd);
  EXPECT_TRUE(check_sealed_memfd(answer->sealed.fd->get(), answer->sealed.size));
  // Three 4-byte header fields (channels, frames, rate), then two 4-byte floats per frame: 12 +
  // 384000 = 384012 bytes.
  EXPECT_EQ(answer->sealed.size, 12 + 8 * 48000U);
  EXPECT_EQ(Pcm(answer->sealed).frames, 48000U);
}

// A 100 KB file declaring 1 Hz asks for 19.2 GB at 48 kHz. Under a memory cap
// it used to crash in the converter after seconds; it fails at once instead.
TEST_F(DecodeTrack, ATrackTooLargeForAMemoryCapFailsWithTheMemoryText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the cap leaves";
#endif
  // 50000 frames at 1 Hz last 50000 seconds, which makes 2.4 billion frames at 48 kHz, 8 bytes
  // each. That frame count still fits the 32-bit header field, so memory is the limit that
  // matters.
  corvalane::testing::write_file(
      home_.library() / "Set" / "one-hertz.wav",
      wav_bytes(1, 1, 50000, WavFormat::pcm16, [](int, std::size_t i) { return i % 2 == 0 ? 0.5F : -0.5F; }));
  // The cap of 8 billion bytes is on address space and applies to the child process only, so the
  // test program itself is not limited.
  const auto result =
      corvalane::testing::run_process({"/usr/bin/prlimit", "--as=8000000000", CORVALANE_CMD_PATH, "decode_track",
                                       R"({"crateName":"Set","track":"one-hertz.wav","sampleRate":48000})"},
                                      home_.path().string());
  // Status 1 is an orderly failure with a message; a crash would not give this status and text
  // together.
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "not enough memory to decode the track\n");
}

TEST_F(DecodeTrack, TheLogLineShowsTheTrackAsReceivedWithControlsEscaped) {
  put_track("Set", "line\nbreak\x1b[2J.wav", 4410);
  put_track("Set", "  tone\t.wav", 4410);
  const struct {
    std::string track;
    std::string shown;
  } cases[] = {
      {"  tone\t.wav", "  tone\\t.wav"},  // the exact name finds the file, shown as received
      {"line\nbreak\x1b[2J.wav", "line\\nbreak\\x1b[2J.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const auto [answer, log] = run("Set", c.track, 48000);
    ASSERT_TRUE(answer.ok()) << answer.error();
    // Size and elapsed time follow this prefix. The time varies between runs, so only the fixed
    // part is compared.
    const std::string start = "[decode] " + c.shown + " \u00b7 48000 Hz \u00b7 ";
    EXPECT_EQ(log.substr(0, start.size()), start) << log;
    // The first newline must be the last character. With an empty log both sides would be npos, so
    // it is the prefix check that requires a line at all.
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;  // one line
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  }
}

TEST_F(DecodeTrack, FailuresAreLoggedWithTheDecodersText) {
  ASSERT_EQ(::mkfifo((home_.library() / "Set" / "pipe\r.wav").c_str(), 0600), 0);
  // Both names pass the checks on form and type, so decoding is attempted and its failure logged,
  // unlike the early refusals, which write nothing. A failure line holds no time and can be
  // compared whole.
  const struct {
    std::string track;
    std::string error;
    std::string log;
  } cases[] = {
      {"pipe\r.wav", "not a regular file", "[decode] pipe\\r.wav failed: not a regular file\n"},
      {"gone.mp3", "No such file or directory (os error 2)",
       "[decode] gone.mp3 failed: No such file or directory (os error 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto [answer, log] = run("Set", c.track, 48000);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(log, c.log);
  }
}

// The registered row: its arguments, its raw-byte answer.
TEST_F(DecodeTrack, RunsThroughTheRegistry) {
  put_track("Set", "ten.wav", 441000);
  // Ten seconds at 48 kHz are 480000 frames: 12 + 8 * 480000 = 3840012 bytes. 4294967296 is 2^32,
  // one past u32, and fails while the arguments are read; 192001 fits and is refused by the
  // command itself.
  const struct {
    const char* arguments;
    int status;
    const char* out;
  } cases[] = {
      {R"({"crateName":"Set","track":"ten.wav","sampleRate":48000})", 0, R"({"rawBytes":3840012,"sha256":")"},
      {R"({"crateName":"Set","track":"ten.wav","sampleRate":4294967296})", 1,
       "invalid args `sampleRate` for command `decode_track`: invalid value: integer `4294967296`, expected u32"},
      {R"({"crateName":"Set","track":"ten.wav"})", 1,
       "invalid args `sampleRate` for command `decode_track`: command decode_track missing required key sampleRate"},
      {R"({"crateName":"Set","track":"ten.wav","sampleRate":192001})", 1, "Unsupported sample rate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto result =
        corvalane::testing::run_process({CORVALANE_CMD_PATH, "decode_track", c.arguments}, home_.path().string());
    EXPECT_EQ(result.status, c.status) << result.err;
    // Only the beginning is compared, because the hash value follows it on success.
    EXPECT_EQ(result.out.substr(0, std::string(c.out).size()), c.out);
  }
}

}  // namespace
}  // namespace corvalane::decode
