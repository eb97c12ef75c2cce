// Mixes one decoded buffer down to mono: each frame's channels are added in
// channel order and divided by the channel count, in single precision.
#pragma once

#include <vector>

#include "beat_analysis/decode/decoded_audio.hpp"

namespace corvalane {

// Replaces the contents of `mono` with audio.frames samples.
void mix_to_mono(const decode::PlanarAudio& audio, std::vector<float>& mono);

}  // namespace corvalane
