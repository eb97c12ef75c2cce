/*
 * Connects the page's camera commands to the device list and the process-wide capture state.
 * Listing and starting build a fresh tool search from the application handle on each call, while
 * fetching a picture and stopping need only the shared state.
 */
#include "camera/camera_commands.hpp"

#include <string>

#include "camera/camera_capture.hpp"
#include "camera/camera_devices.hpp"

namespace corvalane::camera {
namespace {

using Text = std::string;

// The shipped tool folder, then Debian's own converter.
online_import::ToolSearch camera_tools(const AppHandle& app) {
  auto tools = online_import::ToolSearch::from_environment(app);
  // Replaces whatever folders the environment gave, so the fallback converter is looked for in
  // this one alone.
  tools.system_folders = {"/usr/bin"};
  return tools;
}

}  // namespace

std::vector<CommandRow> commands() {
  // All four answer at once on the thread that delivers the request.
  return {
      command(
          "native_camera_devices", Mode::immediate,
          [](AppHandle& handle) { return camera_devices(camera_tools(handle)); }, app),
      command(
          "native_camera_start", Mode::immediate,
          [](const Text& device_id, AppHandle& handle) {
            return start_capture(native_camera(), camera_tools(handle), device_id);
          },
          arg<Text>("deviceId"), app),
      command("native_camera_frame", Mode::immediate,
              [] {
                auto picture = latest_picture(native_camera());
                // Having no picture yet is not an error: the page gets null and can ask again.
                // Otherwise the base64 text is moved into the answer.
                return Result<OrderedJson>(picture ? OrderedJson(std::move(*picture)) : OrderedJson(nullptr));
              }),
      command("native_camera_stop", Mode::immediate,
              [] {
                stop_capture(native_camera());
                return Status{};
              }),
  };
}

}  // namespace corvalane::camera
