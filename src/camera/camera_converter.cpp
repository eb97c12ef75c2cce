/*
 * Picks the ffmpeg to run, taking a regular file in the tool folder first and then searching a
 * copy of the settings with PATH removed, so the caller's search is unchanged.
 */
#include "camera/camera_converter.hpp"

namespace corvalane::camera {
namespace fs = std::filesystem;

Result<fs::path> camera_converter(const online_import::ToolSearch& tools) {
  std::error_code ignored;
  if (!tools.bin.empty() && fs::is_regular_file(tools.bin / "ffmpeg", ignored)) return tools.bin / "ffmpeg";
  online_import::ToolSearch system_only = tools;
  system_only.path.reset();
  if (auto installed = online_import::installed_tool("ffmpeg", system_only)) return *installed;
  return Error{kConverterMissing};
}

}  // namespace corvalane::camera
