// Patterns of dance music that trip a beat tracker, synthesised with a fixed
// seed: classic house (a kick on every beat, a low saw bass and a short hat on
// every off-beat, optionally an intro of bass and hats alone) and a hip-hop
// loop with syncopated kicks and swung hats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/noise.hpp"

namespace corvalane::testing {

namespace dance_detail {

using Noise = XorshiftNoise<double, 11>;

inline double gain(double db) { return std::pow(10.0, db / 20.0); }

inline void add(std::vector<float>& out, double at_s, double rate, const std::vector<double>& sound) {
  const auto first = static_cast<std::size_t>(std::lround(at_s * rate));
  for (std::size_t i = 0; i < sound.size() && first + i < out.size(); ++i)
    out[first + i] += static_cast<float>(sound[i]);
}

// A sine falling from `from_hz` to `to_hz`, decaying with `decay_s`.
inline std::vector<double> kick(double rate, double level, double from_hz, double to_hz, double decay_s,
                                double seconds) {
  std::vector<double> out(static_cast<std::size_t>(seconds * rate));
  double phase = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += 2.0 * M_PI * (to_hz + (from_hz - to_hz) * std::exp(-t / 0.04)) / rate;
    out[i] = level * std::sin(phase) * std::exp(-t / decay_s);
  }
  return out;
}

// A 55 Hz saw through two one-pole low-passes at 300 Hz, peak `level`, held for `seconds`.
inline std::vector<double> bass(double rate, double level, double seconds) {
  std::vector<double> out(static_cast<std::size_t>(seconds * rate));
  const double a = std::exp(-2.0 * M_PI * 300.0 / rate);
  double y1 = 0.0;
  double y2 = 0.0;
  double peak = 1e-12;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double saw = 2.0 * std::fmod(t * 55.0, 1.0) - 1.0;
    y1 += (saw - y1) * (1.0 - a);
    y2 += (y1 - y2) * (1.0 - a);
    out[i] = y2;
    peak = std::max(peak, std::abs(y2));
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    out[i] *= level / peak * std::min(1.0, t / 0.003) * std::min(1.0, (seconds - t) / 0.005);
  }
  return out;
}

// High-passed noise (a first difference), peak about `level`.
inline std::vector<double> hat(double rate, double level, double seconds, double decay_s, Noise& noise) {
  std::vector<double> out(static_cast<std::size_t>(seconds * rate));
  double previous = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double x = noise.next();
    out[i] = level * (x - previous) / (2.0 * std::sqrt(3.0)) * std::exp(-static_cast<double>(i) / rate / decay_s);
    previous = x;
  }
  return out;
}

}  // namespace dance_detail

struct HousePattern {
  double bpm = 124.0;
  double seconds = 40.0;
  double bass_db = -10.0;  // under the kick's peak
  double hat_db = -15.0;
  int intro_bars = 0;  // bars of bass and hats alone before the kick enters
};

// The kick falls on every beat from 0 s (after the intro); bass and hat on every off-beat.
inline std::vector<float> house_track(const HousePattern& pattern, double rate = 44100.0) {
  using namespace dance_detail;
  Noise noise;
  const double beat = 60.0 / pattern.bpm;
  const double kick_level = 0.8;
  const std::vector<double> kick_sound = kick(rate, kick_level, 150.0, 50.0, 0.08, 0.25);
  const std::vector<double> bass_sound = bass(rate, kick_level * gain(pattern.bass_db), beat / 2.0);
  std::vector<float> out(static_cast<std::size_t>(pattern.seconds * rate), 0.0F);
  for (int k = 0; k * beat < pattern.seconds; ++k) {
    if (k >= 4 * pattern.intro_bars) add(out, k * beat, rate, kick_sound);
    add(out, (k + 0.5) * beat, rate, bass_sound);
    add(out, (k + 0.5) * beat, rate, hat(rate, kick_level * gain(pattern.hat_db), 0.05, 0.015, noise));
  }
  for (float& s : out) s = std::clamp(s, -1.0F, 1.0F);
  return out;
}

// Two-bar loop from 0 s: kicks on 1, the "a" of 1, the "and" of 2 and of 3; a
// snare on 2 and 4; eighth hats, each off-beat one late by `swing` of the beat.
inline std::vector<float> hip_hop_track(double bpm, double seconds, double swing = 0.62, double rate = 44100.0) {
  using namespace dance_detail;
  Noise noise;
  const double beat = 60.0 / bpm;
  const std::vector<double> kick_sound = kick(rate, 0.85, 128.0, 48.0, 0.12, 0.3);
  std::vector<double> snare(static_cast<std::size_t>(0.2 * rate));
  for (std::size_t i = 0; i < snare.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    snare[i] =
        0.5 * (0.6 * noise.next() * std::exp(-t / 0.05) + 0.5 * std::sin(2.0 * M_PI * 190.0 * t) * std::exp(-t / 0.04));
  }
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (float& s : out) s = static_cast<float>(0.003 * noise.next());
  constexpr double kKicks[] = {0.0, 0.75, 1.5, 2.5, 4.0, 5.75, 6.5};
  for (int loop = 0; loop * 8 * beat < seconds; ++loop) {
    const double from = loop * 8 * beat;
    for (double k : kKicks) add(out, from + k * beat, rate, kick_sound);
    for (int s = 1; s < 8; s += 2) add(out, from + s * beat, rate, snare);
    for (int b = 0; b < 8; ++b) {
      add(out, from + b * beat, rate, hat(rate, 0.18, 0.04, 0.01, noise));
      add(out, from + (b + swing) * beat, rate, hat(rate, 0.144, 0.04, 0.01, noise));
    }
  }
  for (float& s : out) s = std::clamp(s, -1.0F, 1.0F);
  return out;
}

}  // namespace corvalane::testing
