/*
 * Averages each frame's channels into one sample, so 0.5 and -0.25 give 0.125, and reuses the
 * output vector's capacity from buffer to buffer.
 */
#include "beat_analysis/decode/mono_mix.hpp"

namespace corvalane {

void mix_to_mono(const decode::PlanarAudio& audio, std::vector<float>& mono) {
  const int channels = audio.channel_count < 1 ? 1 : audio.channel_count;
  const auto divisor = static_cast<float>(channels);
  mono.resize(audio.frames);
  for (std::size_t i = 0; i < audio.frames; ++i) {
    float sum = 0.0F;
    for (int c = 0; c < channels; ++c) sum += audio.channels[c][i];
    mono[i] = sum / divisor;
  }
}

}  // namespace corvalane
