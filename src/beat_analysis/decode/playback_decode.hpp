// Decoding a whole track for a deck: stereo 32-bit float at the page's rate,
// as the PcmBuffer bytes the page receives, in a sealed memfd.
#pragma once

#include <cstdint>
#include <filesystem>

#include "beat_analysis/decode/pcm_writer.hpp"
#include "common/result.hpp"
#include "common/sealed_memfd.hpp"

namespace corvalane::decode {

struct PlaybackLimits {
  std::uint64_t max_frames = kMaxPcmFrames;  // the header's limit; lower only in tests
  std::uint64_t memory_bytes = 0;            // largest answer; 0: half the memory available at the start
};

// Channel 0 becomes left and channel 1 right; a mono source feeds both and
// further channels are dropped. Each stretch of the file at one rate (joined
// files may change rate midway) passes through when it is at `rate`, and is
// otherwise converted from its own rate to exactly ceil(its frames × rate ÷
// its rate) frames. An answer longer than the frame limit fails as "track too
// long", one larger than the memory limit as "not enough memory to decode the
// track", as soon as decoding gets there and before the memory is taken.
Result<SealedBytes> decode_playback(const std::filesystem::path& path, std::uint32_t rate,
                                    const PlaybackLimits& limits = {});

}  // namespace corvalane::decode
