// Decoding a whole track for a deck: stereo 32-bit float at the page's rate,
// as the PcmBuffer bytes the page receives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "beat_analysis/decode/pcm_writer.hpp"
#include "common/result.hpp"

namespace corvalane::decode {

// Channel 0 becomes left and channel 1 right; a mono source feeds both and
// further channels are dropped. At the source's rate samples pass through;
// otherwise they are converted to exactly ceil(input frames × rate ÷ source
// rate) frames. An answer longer than `max_frames` (the header's limit; lower
// only in tests) fails as "track too long" as soon as decoding gets there.
Result<std::string> decode_playback(const std::filesystem::path& path, std::uint32_t rate,
                                    std::uint64_t max_frames = kMaxPcmFrames);

}  // namespace corvalane::decode
