// The answer's memfd: header, exact length, content whatever the estimate,
// and sealed once finished.
#include "beat_analysis/decode/pcm_writer.hpp"

#include <gtest/gtest.h>

#include "decode/audio_fixtures.hpp"

namespace corvalane::decode {
namespace {

// Throws on a failed create, which gtest reports as a failure of the running test, so callers can
// use the pointer without a check.
std::unique_ptr<PcmWriter> new_writer(std::uint64_t estimate) {
  auto writer = PcmWriter::create(estimate);
  if (!writer) throw std::runtime_error(writer.error());
  return std::move(writer).value();
}

TEST(DecodePcmWriter, KeepsEveryFrameWhateverTheEstimate) {
  constexpr std::size_t kFrames = 1'500'000;  // over the first mapping and allocation steps
  for (const std::uint64_t estimate :
       {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{kFrames}, std::uint64_t{10 * kFrames}, kMaxPcmFrames}) {
    SCOPED_TRACE(estimate);
    auto writer = new_writer(estimate);
    std::size_t written = 0;
    while (written < kFrames) {
      // Block sizes vary between 1 and 5000 frames: written 0 gives 1, 1 gives 2, 3 gives 4. The
      // minimum stops the last block exactly at kFrames.
      const std::size_t chunk = std::min<std::size_t>(1 + written % 5000, kFrames - written);
      float* out = writer->room(chunk);
      for (std::size_t i = 0; i < chunk; ++i) {
        // Each index is below 2^24, so a float holds it exactly and the read-back can compare for
        // equality; the negated right side shows swapped channels.
        out[2 * i] = static_cast<float>(written + i);
        out[2 * i + 1] = -static_cast<float>(written + i);
      }
      writer->commit(chunk);
      written += chunk;
    }
    const auto sealed = std::move(*writer).finish(44100);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    ASSERT_EQ(sealed->size, 12 + 8 * kFrames);
    EXPECT_TRUE(check_sealed_memfd(sealed->fd->get(), sealed->size));
    const testing::Pcm pcm(*sealed);
    EXPECT_EQ(pcm.channels, 2U);
    EXPECT_EQ(pcm.frames, kFrames);
    EXPECT_EQ(pcm.rate, 44100U);
    for (std::size_t i = 0; i < kFrames; ++i) {
      ASSERT_EQ(pcm.left(i), static_cast<float>(i)) << i;
      ASSERT_EQ(pcm.right(i), -static_cast<float>(i)) << i;
    }
  }
}

TEST(DecodePcmWriter, SetFramesCutsOrPadsWithSilence) {
  auto writer = new_writer(0);
  float* out = writer->room(3);
  std::fill(out, out + 6, 0.5F);
  writer->commit(3);
  writer->set_frames(2);
  // The third frame held 0.5 before the cut, so growing again must give zeros there, not the old
  // samples.
  writer->set_frames(4);
  const auto sealed = std::move(*writer).finish(8000);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  const testing::Pcm pcm(*sealed);
  ASSERT_EQ(pcm.frames, 4U);
  EXPECT_EQ(pcm.samples, (std::vector<float>{0.5F, 0.5F, 0.5F, 0.5F, 0, 0, 0, 0}));
}

TEST(DecodePcmWriter, AnEmptyAnswerIsAHeaderAlone) {
  const auto sealed = std::move(*new_writer(0)).finish(48000);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  // Three little-endian 32-bit fields: 2 channels, 0 frames and 0xbb80 = 48000 Hz. The explicit
  // length 12 keeps the zero bytes, the first of which would end a plain C string.
  EXPECT_EQ(sealed_content(*sealed), std::string("\x02\0\0\0\0\0\0\0\x80\xbb\0\0", 12));
}

}  // namespace
}  // namespace corvalane::decode
