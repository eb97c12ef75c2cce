/*
 * Lists the video nodes found under a folder that can capture pictures, each with its id and a
 * readable label. list_cameras filters the entries by name, asks the probe about those left, then
 * sorts by number. captures_video is such a test, putting the question to the driver itself.
 * camera_devices first makes sure that a converter exists, so a missing one is reported before any
 * device is probed.
 */
#include "camera/camera_devices.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "camera/camera_converter.hpp"
#include "common/system_error.hpp"

namespace corvalane::camera {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPrefix = "video";
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// For "  HD Cam\n" first is 2 and last is 7, so 6 characters are kept: "HD Cam". Text of nothing
// but white space gives an empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  return std::string(text.substr(first, last - first + 1));
}

std::string read_name(const fs::path& folder, const std::string& id) {
  std::ifstream file(folder / "name");
  if (!file) return "/dev/video" + id;  // a node without a name is still a camera
  return trimmed(std::string(std::istreambuf_iterator<char>(file), {}));
}

Error inspect_error(const std::error_code& code) {
  return Error{"Could not inspect cameras: " + system_error_text(code)};
}

}  // namespace

OrderedJson to_json(const NativeCameraDevice& device) { return {{"id", device.id}, {"label", device.label}}; }

bool captures_video(std::string_view id) {
  const std::string node = "/dev/video" + std::string(id);
  // Opened without blocking, so a device that is not ready does not hold up the list. A node that
  // cannot be opened, for want of permission for example, counts as no camera.
  const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability caps{};
  int answer = 0;
  do {
    answer = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
  } while (answer < 0 && errno == EINTR);
  ::close(fd);
  if (answer < 0) return false;
  // One physical device can have several nodes, and capabilities describes them all together.
  // Where the driver fills device_caps, that field speaks for this node alone, so a metadata node
  // beside a camera is not taken for one.
  const std::uint32_t node_caps =
      (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
  // Either kind of capture will do, with the picture in one memory plane or in several.
  return (node_caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

Result<std::vector<NativeCameraDevice>> list_cameras(const fs::path& root, const CaptureProbe& probe) {
  std::error_code code;
  if (!fs::is_directory(root, code)) {
    // A missing folder, or a path that is no folder, means no cameras. Other errors, such as
    // denied access, are reported.
    if (!code || code == std::errc::no_such_file_or_directory) return std::vector<NativeCameraDevice>{};
    return inspect_error(code);
  }
  std::vector<std::pair<unsigned long long, NativeCameraDevice>> found;
  fs::directory_iterator entries(root, code);
  if (code) return inspect_error(code);
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    const std::string id = name.substr(kPrefix.size());
    // Ids too long for a number are no device the kernel made.
    if (!all_digits(id) || id.size() > 9) continue;
    // Asked after the name checks, so the probe sees only short ids made of digits.
    if (!probe(id)) continue;
    // At most nine digits reach this conversion, so it can neither overflow nor throw.
    found.emplace_back(std::stoull(id), NativeCameraDevice{id, read_name(entry.path(), id)});
  }
  // Sorted by number because folder order is unspecified and text order would put "10" before "2".
  std::ranges::sort(found, {}, &decltype(found)::value_type::first);
  std::vector<NativeCameraDevice> devices;
  devices.reserve(found.size());
  for (auto& [number, device] : found) devices.push_back(std::move(device));
  return devices;
}

Result<std::vector<NativeCameraDevice>> camera_devices(const online_import::ToolSearch& tools, const fs::path& root,
                                                       const CaptureProbe& probe) {
  auto converter = camera_converter(tools);
  if (!converter) return std::move(converter).take_error();
  return list_cameras(root, probe);
}

}  // namespace corvalane::camera
