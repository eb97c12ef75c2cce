/*
 * Builds folders shaped like sysfs in a temporary home and checks which cameras are listed from
 * them, then which converter file is chosen. A callback tells list_cameras whether a node id can
 * capture, so the tests need no real device. A folder that is absent means no cameras, while one
 * that cannot be read is an error.
 */
#include "camera/camera_devices.hpp"

#include <gtest/gtest.h>

#include <set>

#include "camera/camera_converter.hpp"
#include "support/temp_home.hpp"

namespace corvalane::camera {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

TEST(CameraDevices, ListsCaptureNodesInNumericOrderFromSysfs) {
  TempHome home;
  const fs::path root = home.path() / "video4linux";
  write_file(root / "video0" / "name", "  USB Camera: HD Webcam \n");
  write_file(root / "video1" / "name", "USB Camera: HD Webcam\n");  // its metadata node
  // Sorted as text, "10" would come before "2"; the expected order 0, 2, 3, 10 needs a comparison
  // by number.
  write_file(root / "video10" / "name", "Capture Card\n");
  write_file(root / "video2" / "name", "Virtual Camera\n");
  // With no name to show, the label falls back to the node's path, /dev/video3.
  fs::create_directories(root / "video3");  // no name
  write_file(root / "videoX" / "name", "not a node\n");
  write_file(root / "vbi0" / "name", "teletext\n");
  // The callback answers false for id 1, which alone drops video1: its name is the same as
  // video0's once trimmed.
  const std::set<std::string> metadata{"1"};
  auto devices = list_cameras(root, [&](std::string_view id) { return !metadata.contains(std::string(id)); });
  ASSERT_TRUE(devices) << devices.error();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& d : *devices) got.emplace_back(d.id, d.label);
  EXPECT_EQ(
      got, (std::vector<std::pair<std::string, std::string>>{
               {"0", "USB Camera: HD Webcam"}, {"2", "Virtual Camera"}, {"3", "/dev/video3"}, {"10", "Capture Card"}}));
  EXPECT_EQ(json_text(to_json(devices->front())), R"({"id":"0","label":"USB Camera: HD Webcam"})");
}

TEST(CameraDevices, NoFolderIsNoCamera) {
  TempHome home;
  auto devices = list_cameras(home.path() / "missing", [](std::string_view) { return true; });
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_TRUE(devices->empty());
}

TEST(CameraDevices, AnUnreadableFolderIsReported) {
  // Permission bits do not hold root back, so the folder below would open and no error would come.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempHome home;
  const fs::path root = home.path() / "video4linux";
  fs::create_directories(root / "video0");
  fs::permissions(root, fs::perms::none);
  auto devices = list_cameras(root, [](std::string_view) { return true; });
  ASSERT_FALSE(devices);
  // rfind from position 0 tests for a prefix; the system's own message follows it and may differ
  // between machines.
  EXPECT_EQ(devices.error().rfind("Could not inspect cameras: ", 0), 0U) << devices.error();
}

TEST(CameraDevices, WithoutAConverterTheSidecarIsMissing) {
  TempHome home;
  online_import::ToolSearch tools;
  tools.bin = home.path() / "bin";
  tools.path = "/usr/bin";  // never searched for the camera
  tools.system_folders = {home.path() / "system"};
  fs::create_directories(tools.bin / "ffmpeg");  // a folder is no converter
  auto devices = camera_devices(tools, home.path(), [](std::string_view) { return true; });
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error(), kConverterMissing);

  // bin/ffmpeg is still a folder here, so the search passes over it and goes on to the system
  // folder.
  write_file(home.path() / "system" / "ffmpeg", "");
  ASSERT_TRUE(camera_converter(tools));
  EXPECT_EQ(*camera_converter(tools), home.path() / "system" / "ffmpeg");
  // The folder has to go before a file can take its name. After that both places hold a converter,
  // and bin wins.
  fs::remove(tools.bin / "ffmpeg");
  write_file(tools.bin / "ffmpeg", "");
  EXPECT_EQ(*camera_converter(tools), tools.bin / "ffmpeg");
}

}  // namespace
}  // namespace corvalane::camera
