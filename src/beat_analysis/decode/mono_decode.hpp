// Decodes an audio file to mono at the analysis rate for the beat tracker.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace corvalane {

struct MonoAudio {
  std::vector<float> samples;  // mono, 22,050 Hz, at most max_seconds of it
  double duration = 0.0;       // seconds of the whole file as decoded
};

// Every sample converted so far, as decoding goes on: a prefix of the
// result's samples that later input does not change. A failure ends the
// decoding with that failure.
using ConvertedPrefix = std::function<Status(std::span<const float>)>;

// Only the first max_seconds go through the converter; the rest is still
// decoded so that the duration covers the whole file. Fails with "not enough
// memory to decode the track" before the converted samples would pass
// `memory_bytes` (0: the memory available when decoding starts). The file is
// decoded on a thread of its own; mixing, conversion and `converted` run on
// the calling thread, after each decoded buffer.
[[nodiscard]] Result<MonoAudio> decode_mono(const std::string& path, double max_seconds, std::uint64_t memory_bytes = 0,
                                            const ConvertedPrefix& converted = {});

}  // namespace corvalane
