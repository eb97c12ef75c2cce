/*
 * Feeds byte pieces to a JpegStream and collects what its callback hands out, to check that
 * pictures are cut at FF D8 and FF D9 wherever the reads happen to split. Expected pictures
 * include both markers, and bytes outside them are dropped. The last test sends a picture without
 * an end, to check that the buffer stays bounded and the stream recovers.
 */
#include "camera/jpeg_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalane::camera {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A small picture: start marker, `body`, end marker.
Bytes picture(int body) { return bytes({0xFF, 0xD8, body, body + 1, 0xFF, 0xD9}); }

// The pieces go into one stream in order; pictures lists what must come out, also in order.
struct SplitCase {
  const char* name;
  std::vector<Bytes> pieces;
  std::vector<Bytes> pictures;
};

TEST(JpegStream, CutsPicturesFromPiecesAsTheyCome) {
  const std::vector<SplitCase> cases = {
      {"two pictures in one read", {joined({picture(1), picture(3)})}, {picture(1), picture(3)}},
      {"one picture across three reads", {bytes({0xFF, 0xD8, 7}), bytes({8, 0xFF}), bytes({0xD9})}, {picture(7)}},
      {"junk before the start and between pictures",
       {joined({bytes({1, 2, 0xFF, 0x00}), picture(1), bytes({9, 9}), picture(5)})},
       {picture(1), picture(5)}},
      {"the smallest picture", {bytes({0xFF, 0xD8, 0xFF, 0xD9})}, {bytes({0xFF, 0xD8, 0xFF, 0xD9})}},
      {"a start marker alone waits for its end",
       {bytes({0xFF, 0xD8}), bytes({0xFF}), bytes({0xD9})},
       {bytes({0xFF, 0xD8, 0xFF, 0xD9})}},
      {"no start marker: nothing", {bytes({1, 2, 3, 0xFF, 0xD9})}, {}},
  };
  for (const auto& c : cases) {
    // A new stream for each case, so bytes left waiting by one cannot complete a picture in the
    // next.
    JpegStream stream;
    std::vector<Bytes> got;
    for (const auto& piece : c.pieces) {
      // Copies the bytes, because a span owns nothing and need not stay valid after the callback.
      stream.feed(piece, [&](std::span<const std::uint8_t> p) { got.emplace_back(p.begin(), p.end()); });
    }
    EXPECT_EQ(got, c.pictures) << c.name;
  }
}

TEST(JpegStream, DropsAPictureThatNeverEndsAndTakesTheNext) {
  JpegStream stream;
  std::vector<Bytes> got;
  const auto keep = [&](std::span<const std::uint8_t> p) { got.emplace_back(p.begin(), p.end()); };
  constexpr std::size_t kRead = 32768;
  stream.feed(bytes({0xFF, 0xD8}), keep);
  const Bytes zeros(kRead, 0);
  std::size_t most = 0;
  // 9 MiB in reads of 32,768 bytes makes 288 feeds, none of them holding an end marker.
  for (std::size_t fed = 0; fed < 9 * 1024 * 1024; fed += kRead) {
    stream.feed(zeros, keep);
    most = std::max(most, stream.buffered());
  }
  // One read of slack: a piece may be added before the size is compared with the limit.
  EXPECT_LE(most, kMaxUnfinishedPicture + kRead);
  EXPECT_LT(stream.buffered(), 2 * 1024 * 1024);
  // Had the unfinished picture been kept, this end marker would close it and the result would
  // begin with zeros.
  stream.feed(picture(4), keep);
  EXPECT_EQ(got, std::vector<Bytes>{picture(4)});
}

}  // namespace
}  // namespace corvalane::camera
