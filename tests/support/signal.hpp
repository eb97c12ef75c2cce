// Test signals, their levels, and the files they are kept in: WAV fixtures
// written in code, and failing buffers saved for a look.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace corvalane::testing {

inline std::vector<float> sine(double hz, double rate, std::size_t frames, float amplitude = 0.5F) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return samples;
}

inline double rms(std::span<const float> samples) {
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

inline double decibels(double ratio) { return 20.0 * std::log10(ratio); }

// Writes interleaved 32-bit float samples as a WAV file (format 3, IEEE float).
inline void write_wav(const std::filesystem::path& path, std::span<const float> interleaved, std::uint32_t rate,
                      std::uint16_t channels) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);
  u16(channels);
  u32(rate);
  u32(rate * channels * 4);
  u16(static_cast<std::uint16_t>(channels * 4));
  u16(32);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(interleaved.data()), bytes);
}

// Keeps a failing buffer as a WAV file in the temporary folder and returns its path.
inline std::string save_failing(const std::string& name, std::span<const float> samples, std::uint32_t rate) {
  const auto path = std::filesystem::temp_directory_path() / ("corvalane-failed-" + name + ".wav");
  write_wav(path, samples, rate, 1);
  return path.string();
}

}  // namespace corvalane::testing
