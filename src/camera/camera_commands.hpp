// The camera commands, as rows of the command registry.
#pragma once

#include <vector>

#include "app/command_registry.hpp"

namespace corvalane::camera {

// native_camera_devices, native_camera_start, native_camera_frame and
// native_camera_stop, in registry order.
std::vector<CommandRow> commands();

}  // namespace corvalane::camera
