// Decoding on a thread of its own, so that what the sink does with the
// samples (mixing, converting, the mel front end) overlaps the decoder's work
// instead of following it.
#pragma once

#include <cstddef>
#include <filesystem>

#include "beat_analysis/decode/decoded_audio.hpp"
#include "common/result.hpp"

namespace corvalane::decode {

// Samples (frames x channels) the decoder may run ahead of the sink: half a
// minute of 48 kHz stereo, so that a sink that stops for a while (one piece
// of the mel front end) does not stop the decoder too.
inline constexpr std::size_t kDecodeAheadSamples = 3'000'000;

// As decode_audio_file: the same buffers reach `sink` in the same order, on
// the calling thread, and the result is the same. The decoder thread holds
// copies of at most `ahead_samples` samples that the sink has not taken yet
// (at least one buffer). A sink failure stops the decoder and is returned.
Status decode_audio_file_ahead(const std::filesystem::path& path, AudioSink& sink,
                               std::size_t ahead_samples = kDecodeAheadSamples);

}  // namespace corvalane::decode
