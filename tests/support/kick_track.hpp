// A kick drum on every beat: a low sine falling from 110 Hz to 50 Hz, decaying
// over 150 ms. The hand-set test models find these beats reliably.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace corvalane::testing {

inline std::vector<float> kick_track(double seconds, double bpm, double rate = 22050.0) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0F);
  const auto length = static_cast<std::size_t>(0.15 * rate);
  for (double at = 0.0; at < seconds; at += 60.0 / bpm) {
    const auto first = static_cast<std::size_t>(at * rate);
    double phase = 0.0;
    for (std::size_t i = 0; i < length && first + i < samples.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      phase += 2.0 * M_PI * (50.0 + 60.0 * std::exp(-t / 0.03)) / rate;
      samples[first + i] += static_cast<float>(0.9 * std::sin(phase) * std::exp(-t / 0.05));
    }
  }
  return samples;
}

}  // namespace corvalane::testing
