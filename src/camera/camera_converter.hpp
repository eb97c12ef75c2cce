// Which converter the camera runs: the shipped one, else Debian's own.
#pragma once

#include <filesystem>

#include "common/result.hpp"
#include "online_import/downloader.hpp"

namespace corvalane::camera {

inline constexpr char kConverterMissing[] = "The packaged FFmpeg sidecar is missing";

// The tool folder's ffmpeg, else one in the search's system folders; PATH is
// never searched for the camera.
Result<std::filesystem::path> camera_converter(const online_import::ToolSearch& tools);

}  // namespace corvalane::camera
