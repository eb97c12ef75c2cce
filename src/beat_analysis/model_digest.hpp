// The beat tracker's model files as one digest. The cache key names the
// models an analysis was made with, so replacing them (trained weights in
// place of the stand-ins) turns every cached analysis into a miss.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_handle.hpp"

namespace corvalane::beat_analysis {

inline constexpr char kMelModelFile[] = "mel_spectrogram.onnx";
inline constexpr char kBeatModelFile[] = "meterline_small.onnx";

// resource folder / "resources" / "meter-line"
std::filesystem::path model_folder(const AppHandle& app);

// SHA-256 over the two files' own SHA-256 digests, in loading order, as 64
// lowercase hexadecimal digits; none when either cannot be read.
[[nodiscard]] std::optional<std::string> model_files_digest(const std::filesystem::path& folder);

// The first line of every cache key: the analysis version text, then
// " models:" and the digest of the application's model files ("none" when
// they cannot be read). The files are read once per process and folder.
[[nodiscard]] std::string cache_version(const AppHandle& app);

}  // namespace corvalane::beat_analysis
