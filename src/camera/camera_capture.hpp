// One camera capture at a time through the converter, which writes JPEG pictures
// to a pipe; a reader thread keeps the newest one as base64 for the page.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/camera_converter.hpp"
#include "common/result.hpp"
#include "online_import/downloader_process.hpp"

namespace corvalane::camera {

inline constexpr char kInvalidSource[] = "Invalid camera source";

// The newest picture, shared by the capture state and its reader thread.
struct FrameSlot {
  std::mutex lock;
  std::optional<std::string> picture;  // base64 of one JPEG
};

struct NativeCameraState {
  std::mutex lock;  // taken before a slot's lock
  std::shared_ptr<online_import::DownloaderProcess> child;
  std::shared_ptr<FrameSlot> frame = std::make_shared<FrameSlot>();
};

// The process-wide capture state; never destroyed, so a reader thread or a late
// command at exit finds it alive.
NativeCameraState& native_camera();

// The converter's arguments for /dev/video<id>, program excluded.
std::vector<std::string> capture_args(std::string_view device_id);

// Ends any capture, then starts one on /dev/video<device_id>.
Status start_capture(NativeCameraState& state, const online_import::ToolSearch& tools, std::string_view device_id);
// The newest picture since the current capture started, if any.
std::optional<std::string> latest_picture(NativeCameraState& state);
// Ends the capture, if any, and forgets its picture.
void stop_capture(NativeCameraState& state);

}  // namespace corvalane::camera
