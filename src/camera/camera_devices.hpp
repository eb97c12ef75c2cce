// The computer's cameras, as video4linux lists them in sysfs.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.hpp"
#include "common/result.hpp"
#include "online_import/downloader.hpp"

namespace corvalane::camera {

struct NativeCameraDevice {
  std::string id;     // N of /dev/videoN
  std::string label;  // the driver's name for it, trimmed
};
OrderedJson to_json(const NativeCameraDevice& device);

inline const std::filesystem::path kVideoDevices = "/sys/class/video4linux";

// Whether /dev/video<id> captures video (a camera also registers a metadata node).
using CaptureProbe = std::function<bool(std::string_view id)>;
bool captures_video(std::string_view id);

// Every videoN folder of `root` whose node captures video, by N; none without the
// folder. Fails with "Could not inspect cameras: " and the system's message.
Result<std::vector<NativeCameraDevice>> list_cameras(const std::filesystem::path& root = kVideoDevices,
                                                     const CaptureProbe& probe = captures_video);

// The converter is checked first: without it no camera could be used.
Result<std::vector<NativeCameraDevice>> camera_devices(const online_import::ToolSearch& tools,
                                                       const std::filesystem::path& root = kVideoDevices,
                                                       const CaptureProbe& probe = captures_video);

}  // namespace corvalane::camera
