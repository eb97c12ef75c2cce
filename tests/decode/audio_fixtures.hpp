// Small audio fixtures made at test time: WAV files written here, compressed
// files made from them with the ffmpeg tool, and a reader for the answer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/sealed_memfd.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace corvalane::decode::testing {

enum class WavFormat { pcm16, float32 };

using SampleAt = std::function<float(int channel, std::size_t frame)>;

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A canonical WAV file: "fmt " chunk (PCM or IEEE float), then "data".
inline std::string wav_bytes(int rate, int channels, std::size_t frames, WavFormat format, const SampleAt& sample) {
  const int width = format == WavFormat::pcm16 ? 2 : 4;
  const std::size_t data_bytes = frames * static_cast<std::size_t>(channels * width);
  std::string out = "RIFF";
  put_le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, format == WavFormat::pcm16 ? 1 : 3, 2);
  put_le(out, static_cast<std::uint64_t>(channels), 2);
  put_le(out, static_cast<std::uint64_t>(rate), 4);
  put_le(out, static_cast<std::uint64_t>(rate * channels * width), 4);
  put_le(out, static_cast<std::uint64_t>(channels * width), 2);
  put_le(out, static_cast<std::uint64_t>(width * 8), 2);
  out += "data";
  put_le(out, data_bytes, 4);
  out.reserve(out.size() + data_bytes);
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const float value = sample(c, i);
      if (format == WavFormat::pcm16) {
        put_le(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767.0F)), 2);
      } else {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        put_le(out, bits, 4);
      }
    }
  }
  return out;
}

inline float sine(double frequency, double rate, std::size_t frame, double amplitude = 0.5) {
  return static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(frame) / rate));
}

// The ffmpeg tool on PATH (scripts/setup installs it).
inline std::string ffmpeg_tool() {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) {
    const auto candidate = std::filesystem::path(folder) / "ffmpeg";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Encodes `source` into `target` with the codec options given; true on success.
inline bool ffmpeg_encode(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::vector<std::string>& codec_options) {
  const std::string tool = ffmpeg_tool();
  if (tool.empty()) {
    ADD_FAILURE() << "ffmpeg is not on PATH: run scripts/setup";
    return false;
  }
  std::vector<std::string> argv = {tool, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", source.string()};
  argv.insert(argv.end(), codec_options.begin(), codec_options.end());
  argv.push_back(target.string());
  const auto result = corvalane::testing::run_process(argv, std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/");
  EXPECT_EQ(result.status, 0) << result.err;
  return result.status == 0;
}

// The answer read back: header fields and samples.
struct Pcm {
  std::uint32_t channels = 0;
  std::uint32_t frames = 0;
  std::uint32_t rate = 0;
  std::vector<float> samples;  // interleaved

  explicit Pcm(const std::string& bytes) {
    if (bytes.size() < 12) return;
    std::memcpy(&channels, bytes.data(), 4);
    std::memcpy(&frames, bytes.data() + 4, 4);
    std::memcpy(&rate, bytes.data() + 8, 4);
    samples.resize((bytes.size() - 12) / sizeof(float));
    std::memcpy(samples.data(), bytes.data() + 12, samples.size() * sizeof(float));
  }
  // An answer in its sealed memfd, as decode_playback gives it.
  explicit Pcm(const SealedBytes& sealed) : Pcm(sealed_content(sealed)) {}
  float left(std::size_t frame) const { return samples[2 * frame]; }
  float right(std::size_t frame) const { return samples[2 * frame + 1]; }
};

}  // namespace corvalane::decode::testing
