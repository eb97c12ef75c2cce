#include <gtest/gtest.h>

#include "meterline/beat_predictor.hpp"

namespace corvalane::meterline {
namespace {

// Frame t of band b holds t + 1 (so zero padding stands out).
Tensor numbered_mel(std::size_t frames) {
  Tensor mel{{1, frames, kMelBands}, std::vector<float>(frames * kMelBands)};
  for (std::size_t t = 0; t < frames; ++t) {
    std::fill_n(mel.data.begin() + static_cast<std::ptrdiff_t>(t * kMelBands), kMelBands, static_cast<float>(t + 1));
  }
  return mel;
}

TEST(Chunking, Starts) {
  struct Case {
    std::int64_t frames;
    std::vector<std::int32_t> starts;
  };
  const Case cases[] = {
      {0, {}},     {1, {-6}}, {100, {-6}}, {1488, {-6}}, {1489, {-6, -5}}, {3000, {-6, 1482, 1506}},
      {36000, {}},  // filled below: 25 chunks for 720 s
  };
  for (const Case& c : cases) {
    if (c.frames == 36000) {
      EXPECT_EQ(generate_starts(c.frames).size(), 25U);
      continue;
    }
    EXPECT_EQ(generate_starts(c.frames), c.starts) << c.frames;
  }
}

TEST(Chunking, ChunkPadding) {
  struct Case {
    std::size_t frames;
    std::int32_t start;
    std::size_t chunk_frames;
    std::size_t leading_zeros;
    float first_real;
  };
  const Case cases[] = {
      {100, -6, 112, 6, 1.0F},         // a short track: 6 zero frames each side
      {3000, 1482, 1500, 0, 1483.0F},  // an inner chunk
      {3000, 1506, 1500, 0, 1507.0F},  // the last chunk: 1,494 real frames and 6 zero frames
      {1489, -5, 1500, 5, 1.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames from " << c.start);
    const Tensor chunk = extract_chunk(numbered_mel(c.frames), c.start);
    ASSERT_EQ(chunk.shape, (std::vector<std::size_t>{1, c.chunk_frames, kMelBands}));
    for (std::size_t t = 0; t < c.leading_zeros; ++t) EXPECT_EQ(chunk.data[t * kMelBands], 0.0F);
    EXPECT_EQ(chunk.data[c.leading_zeros * kMelBands + 5], c.first_real);
  }
}

// Each frame's logits say which chunk wrote them and from which output index.
TEST(Chunking, EveryFrameComesFromTheRightChunk) {
  struct Case {
    std::size_t frames;
    std::vector<std::pair<std::size_t, std::int32_t>> owner_from;  // first frame of each chunk's region, its start
  };
  const Case cases[] = {
      {100, {{0, -6}}},
      {1489, {{0, -6}, {1488, -5}}},
      {3000, {{0, -6}, {1488, 1482}, {2976, 1506}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    std::vector<std::size_t> sizes;
    int call = 0;
    const std::vector<std::int32_t> starts = generate_starts(static_cast<std::int64_t>(c.frames));
    auto logits = predict_chunks(numbered_mel(c.frames), [&](Tensor chunk) -> Result<TensorMap> {
      const std::size_t m = chunk.shape[1];
      sizes.push_back(m);
      // Runs go last chunk first: call 0 is the last start.
      const auto start = static_cast<float>(starts[starts.size() - 1 - static_cast<std::size_t>(call++)]);
      Tensor beat{{1, m}, std::vector<float>(m, start)};
      Tensor index{{1, m}, {}};
      for (std::size_t i = 0; i < m; ++i) index.data.push_back(static_cast<float>(i));
      return TensorMap{{"downbeat_logits", index}, {"beat_logits", beat}};
    });
    ASSERT_TRUE(logits.ok()) << logits.error();
    ASSERT_EQ(logits->beats.size(), c.frames);
    for (std::size_t f = 0; f < c.frames; ++f) {
      std::int32_t owner = c.owner_from.front().second;
      for (auto [first, start] : c.owner_from) {
        if (f >= first) owner = start;
      }
      ASSERT_EQ(logits->beats[f], static_cast<float>(owner)) << "frame " << f;
      ASSERT_EQ(logits->downbeats[f], static_cast<float>(static_cast<std::int64_t>(f) - owner)) << "frame " << f;
    }
    if (c.frames == 100) {
      EXPECT_EQ(sizes, (std::vector<std::size_t>{112}));
    }
  }
}

// Chunks run while frames are still arriving give every frame the value
// the whole track's loop gives it, whatever the steps the frames come in.
TEST(Chunking, ChunksRunEarlyGiveTheSameLogits) {
  // Each output tells the frame's content (its number, 0 for padding) and the
  // chunk's first frame, so a frame taken from another chunk shows.
  const ChunkRunner by_content = [](Tensor chunk) -> Result<TensorMap> {
    const std::size_t m = chunk.shape[1];
    Tensor beat{{1, m}, {}};
    for (std::size_t i = 0; i < m; ++i) beat.data.push_back(chunk.data[i * kMelBands]);
    Tensor first{{1, m}, std::vector<float>(m, chunk.data[0] + 1000.0F * static_cast<float>(m))};
    return TensorMap{{"beat", beat}, {"downbeat", first}};
  };
  for (const std::size_t frames : {100U, 1494U, 1500U, 2982U, 2983U, 3000U, 4470U, 36000U}) {
    SCOPED_TRACE(frames);
    const Tensor mel = numbered_mel(frames);
    auto whole = predict_chunks(mel, by_content);
    ASSERT_TRUE(whole.ok()) << whole.error();
    for (const std::size_t step : {1U, 700U, 1500U}) {
      ChunkedPrediction early;
      for (std::size_t arrived = 0; arrived <= frames; arrived += step) {
        ASSERT_TRUE(early.advance(std::span<const float>(mel.data).first(arrived * kMelBands), by_content).ok());
      }
      auto streamed = early.finish(mel, by_content);
      ASSERT_TRUE(streamed.ok()) << streamed.error();
      EXPECT_EQ(streamed->beats, whole->beats) << "step " << step;
      EXPECT_EQ(streamed->downbeats, whole->downbeats) << "step " << step;
    }
  }
}

TEST(Chunking, NoFramesNoRuns) {
  bool ran = false;
  auto logits = predict_chunks(Tensor{{1, 0, kMelBands}, {}}, [&](Tensor) -> Result<TensorMap> {
    ran = true;
    return TensorMap{};
  });
  ASSERT_TRUE(logits.ok());
  EXPECT_FALSE(ran);
  EXPECT_TRUE(logits->beats.empty() && logits->downbeats.empty());
}

TEST(Chunking, Failures) {
  auto no_downbeat = [](Tensor chunk) -> Result<TensorMap> {
    const std::size_t m = chunk.shape[1];
    return TensorMap{{"beat", Tensor{{1, m}, std::vector<float>(m)}},
                     {"onsets", Tensor{{1, m}, std::vector<float>(m)}}};
  };
  struct Case {
    Tensor mel;
    std::string text;
  };
  const Case cases[] = {
      {Tensor{{1, 10, 64}, std::vector<float>(640)}, "Expected mel shape [1, T, 128], got [1, 10, 64]"},
      {Tensor{{10, 128}, std::vector<float>(1280)}, "Expected mel shape [1, T, 128], got [10, 128]"},
      {numbered_mel(10), "Model missing output 'downbeat' (also tried 'downbeat_logits'). Available: [\"onsets\"]"},
  };
  for (const Case& c : cases) {
    auto logits = predict_chunks(c.mel, no_downbeat);
    ASSERT_FALSE(logits.ok());
    EXPECT_EQ(logits.error(), c.text);
  }
}

}  // namespace
}  // namespace corvalane::meterline
