// A drum kit bar after bar, as the analysis benchmark synthesises it: a kick on
// every beat (louder on the one), a snare on two and four, closed hats on the
// eighths with an open hat on the one, and a little noise. Fixed seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/noise.hpp"

namespace corvalane::testing {

namespace drum_kit_detail {

using Noise = XorshiftNoise<float, 7>;

inline void add_kick(std::vector<float>& out, std::size_t first, double rate, double level) {
  const auto length = static_cast<std::size_t>(0.15 * rate);
  double phase = 0.0;
  for (std::size_t i = 0; i < length && first + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += 2.0 * M_PI * (50.0 + 60.0 * std::exp(-t / 0.03)) / rate;
    out[first + i] += static_cast<float>(level * std::sin(phase) * std::exp(-t / 0.05));
  }
}

// A noise burst; hats are brightened by a first difference.
inline void add_noise_hit(std::vector<float>& out, std::size_t first, double rate, double seconds, double decay,
                          double level, bool bright, Noise& noise) {
  const auto length = static_cast<std::size_t>(seconds * rate);
  float previous = 0.0F;
  for (std::size_t i = 0; i < length && first + i < out.size(); ++i) {
    const float x = noise.next();
    const float sample = bright ? x - previous : x;
    previous = x;
    out[first + i] += static_cast<float>(level * sample * std::exp(-static_cast<double>(i) / rate / decay));
  }
}

}  // namespace drum_kit_detail

inline std::vector<float> drum_kit_track(double seconds, double bpm, double rate = 44100.0) {
  using namespace drum_kit_detail;
  Noise noise;
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (float& s : samples) s = 0.01F * noise.next();
  const double beat = 60.0 / bpm;
  auto at = [&](double s) { return static_cast<std::size_t>(std::lround(s * rate)); };
  for (std::size_t k = 0; static_cast<double>(k) * beat < seconds; ++k) {
    const double t = static_cast<double>(k) * beat;
    const bool one = k % 4 == 0;
    add_kick(samples, at(t), rate, one ? 0.9 : 0.65);
    if (k % 4 == 1 || k % 4 == 3) add_noise_hit(samples, at(t), rate, 0.12, 0.04, 0.25, false, noise);
    if (one) {
      add_noise_hit(samples, at(t), rate, 0.3, 0.1, 0.12, true, noise);
    } else {
      add_noise_hit(samples, at(t), rate, 0.05, 0.01, 0.12, true, noise);
    }
    add_noise_hit(samples, at(t + beat / 2.0), rate, 0.05, 0.01, 0.12, true, noise);
  }
  for (float& s : samples) s = std::clamp(s, -1.0F, 1.0F);
  return samples;
}

}  // namespace corvalane::testing
