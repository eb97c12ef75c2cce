/*
 * Starts captures as real child processes and checks what a start, a stop, a refusal and a crash
 * each leave behind. ToolFolder copies a fake converter into a temporary folder and later reads
 * back the log it wrote, which gives the pid, descriptors and arguments. A test starts a capture
 * on a NativeCameraState, polls latest_picture until something comes or time runs out, and then
 * looks in /proc to see whether the child is running, unreaped or gone. Where a mode is used, it
 * is written before start_capture, and the pid of a capture is noted before that capture is
 * replaced.
 */
#include "camera/camera_capture.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/temp_home.hpp"
#include "updater/minisign.hpp"

namespace corvalane::camera {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::TempHome;
using testing::write_file;

const fs::path kFakeConverter = fs::path(CORVALANE_TESTS_DIR) / "camera" / "fake-ffmpeg";

// A tool folder holding the fake converter, which notes each start in converter.log.
struct ToolFolder {
  TempHome home;
  online_import::ToolSearch tools;

  ToolFolder() {
    tools.bin = home.path() / "bin";
    // An empty list keeps an ffmpeg from the machine's own folders out of the search, so the copy
    // in bin is the one that runs.
    tools.system_folders = {};
    fs::create_directories(tools.bin);
    // copy_file carries the permissions over too, so the copy can be executed just as the original
    // can.
    fs::copy_file(kFakeConverter, tools.bin / "ffmpeg");
  }
  // Written next to the converter; call it before start_capture so that the text is in place when
  // the process starts.
  void mode(const std::string& text) const { write_file(tools.bin / "mode", text); }
  // One entry per start: its pid, stdin target, open descriptors and arguments.
  struct Start {
    pid_t pid = 0;
    std::string stdin_target;
    // Numbers separated by spaces; one beyond "0 1 2" means the child inherited a descriptor of
    // the parent.
    std::string fds;
    std::vector<std::string> args;
  };
  // Reads the log from the beginning on each call. A "pid" line opens a new entry and the lines
  // after it fill that entry: "pid 41", "arg -f", "arg v4l2" give one start with two arguments. A
  // log that does not exist yet gives an empty list.
  std::vector<Start> starts() const {
    std::vector<Start> out;
    std::ifstream log(tools.bin / "converter.log");
    for (std::string line; std::getline(log, line);) {
      // Cuts at the first space only, so "fds 0 1 2" keeps "0 1 2" as one value. A line without a
      // space is all key, with an empty value.
      const auto space = line.find(' ');
      const std::string key = line.substr(0, space);
      const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
      if (key == "pid") out.push_back({static_cast<pid_t>(std::stoi(value))});
      // Lines before the first pid belong to no entry, and back() on an empty vector is undefined.
      if (out.empty()) continue;
      if (key == "stdin") out.back().stdin_target = value;
      if (key == "fds") out.back().fds = value;
      if (key == "arg") out.back().args.push_back(value);
    }
    return out;
  }
  // Waits (at most 5 s) for the n-th start to be noted.
  Start start(std::size_t n) const {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      auto all = starts();
      // n counts from zero: start(1) needs two entries in the log.
      if (all.size() > n) return all[n];
      std::this_thread::sleep_for(20ms);
    }
    // ASSERT macros need a void function, so this marks the test as failed and the caller goes on
    // with pid 0 and no arguments.
    ADD_FAILURE() << "the converter did not start";
    return {};
  }
};

// "R" running, "Z" unreaped, "" gone.
std::string process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  // A process that was reaped has no /proc entry, so the open fails and the state is empty.
  if (!std::getline(stat, text)) return "";
  // The program name stands in parentheses and may itself hold spaces or ")", so the last one
  // counts. In "41 (ffmpeg) S 7" it is at 10 and the state at 12.
  const auto close = text.rfind(')');
  return close == std::string::npos ? "" : text.substr(close + 2, 1);
}

// Children of this process that have ended but were never reaped.
std::vector<pid_t> zombie_children() {
  // Covers the whole test process, so a child left unreaped by an earlier test in the same run
  // shows up here as well.
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Folders named with digits alone are processes; /proc holds much else.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    // A process may vanish between the listing and this read, which is no error.
    if (!std::getline(stat, text)) continue;
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    // Unreaped processes of other programs on the machine are not ours to count.
    if (parent == ::getpid() && state == "Z") out.push_back(std::stoi(name));
  }
  return out;
}

// Returns at the first picture, but an empty result takes the full limit, so a test that expects
// no picture waits that long.
std::optional<std::string> wait_picture(NativeCameraState& state, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (auto picture = latest_picture(state)) return picture;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// Width and height from a baseline JPEG's frame header.
std::pair<int, int> jpeg_size(const std::string& jpeg) {
  // Begins after the two-byte start marker and hops from segment to segment. The bound keeps at +
  // 8, the furthest byte read below, inside the data.
  for (std::size_t at = 2; at + 9 < jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return {0, 0};
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    // Height comes before width in the frame header. Bytes 02 D0 give 2 x 256 + 208 = 720, and 05
    // 00 give 1280.
    if (marker >= 0xC0 && marker <= 0xC3) return {byte(at + 7) << 8 | byte(at + 8), byte(at + 5) << 8 | byte(at + 6)};
    // The stored length counts its own two bytes but not the marker's two: a length of 16 moves on
    // by 18.
    at += 2 + (byte(at + 2) << 8 | byte(at + 3));
  }
  return {0, 0};
}

TEST(CameraCapture, StartsTheConverterAsItShouldAndServesTheNewestPicture) {
  ToolFolder folder;
  NativeCameraState state;
  EXPECT_EQ(latest_picture(state), std::nullopt);
  ASSERT_TRUE(start_capture(state, folder.tools, "0"));
  const auto first = folder.start(0);
  // Order matters to ffmpeg: options before -i describe the camera input, those after it the
  // output. Source "0" has become /dev/video0.
  EXPECT_EQ(first.args, (std::vector<std::string>{"-nostdin",
                                                  "-hide_banner",
                                                  "-loglevel",
                                                  "error",
                                                  "-f",
                                                  "v4l2",
                                                  "-framerate",
                                                  "30",
                                                  "-video_size",
                                                  "1280x720",
                                                  "-pixel_format",
                                                  "nv12",
                                                  "-i",
                                                  "/dev/video0",
                                                  "-an",
                                                  "-vf",
                                                  "fps=18,scale=1280:-2",
                                                  "-q:v",
                                                  "5",
                                                  "-f",
                                                  "image2pipe",
                                                  "-vcodec",
                                                  "mjpeg",
                                                  "pipe:1"}));
  // With the null device as stdin the converter cannot take input meant for the application.
  EXPECT_EQ(first.stdin_target, "/dev/null");
  EXPECT_EQ(first.fds, "0 1 2");

  // The fake's first picture comes after about 0.2 s.
  const auto picture = wait_picture(state, 3s);
  ASSERT_TRUE(picture);
  // Pictures are served as base64 text, so they are decoded before the JPEG header can be read.
  auto jpeg = updater::decode_base64(*picture);
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg_size(*jpeg), std::make_pair(1280, 720));
  // Pictures keep coming, each replacing the last.
  const auto deadline = Clock::now() + 3s;
  while (latest_picture(state) == picture && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_NE(latest_picture(state), picture);

  stop_capture(state);
  // Checked with no wait in between: stop_capture must have killed and reaped the child by the
  // time it returns.
  EXPECT_EQ(process_state(first.pid), "");
  EXPECT_EQ(latest_picture(state), std::nullopt);
  EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

TEST(CameraCapture, ASecondStartEndsTheFirstAndWaitsForItsOwnPicture) {
  ToolFolder folder;
  folder.mode("once");
  NativeCameraState state;
  ASSERT_TRUE(start_capture(state, folder.tools, "1"));
  const auto picture = wait_picture(state, 3s);
  ASSERT_TRUE(picture);
  std::this_thread::sleep_for(200ms);
  // Reading does not use the picture up; it is still served 200 ms later.
  EXPECT_EQ(latest_picture(state), picture) << "the same picture until a newer one";
  const pid_t first = folder.start(0).pid;

  folder.mode("nothing");
  // No stop_capture comes first: the second start itself has to end the old child and empty the
  // picture slot before it returns.
  ASSERT_TRUE(start_capture(state, folder.tools, "2"));
  EXPECT_EQ(process_state(first), "") << "killed and reaped";
  EXPECT_EQ(latest_picture(state), std::nullopt);
  const auto second = folder.start(1);
  // Index 13 is the value after "-i"; at() throws if the list is shorter, where [] would read past
  // its end.
  EXPECT_EQ(second.args.at(13), "/dev/video2");
  // Longer than the fake's 0.2 s to a first picture, so a late one from the ended capture would be
  // noticed.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(latest_picture(state), std::nullopt);
  stop_capture(state);
  EXPECT_EQ(process_state(second.pid), "");
}

TEST(CameraCapture, RefusesASourceThatIsNotADeviceNumberAndKeepsTheCapture) {
  ToolFolder folder;
  folder.mode("once");
  NativeCameraState state;
  ASSERT_TRUE(start_capture(state, folder.tools, "3"));
  const auto picture = wait_picture(state, 3s);
  ASSERT_TRUE(picture);
  // A lenient parser such as std::stoi would accept "0a", "-1", " 1" and "1 "; here the whole text
  // must be ASCII digits.
  for (const char* source : {"", "0a", "-1", " 1", "\xD9\xA1" /* Arabic-Indic one */, "1 "}) {
    auto started = start_capture(state, folder.tools, source);
    ASSERT_FALSE(started) << source;
    EXPECT_EQ(started.error(), kInvalidSource) << source;
  }
  // Still one start after six refusals: the source is checked before a process is launched and
  // before the running one is touched.
  EXPECT_EQ(folder.starts().size(), 1U);
  // A converter waiting between pictures sleeps ("S"), so either state means it is alive.
  const std::string running = process_state(folder.start(0).pid);
  EXPECT_TRUE(running == "S" || running == "R") << running;
  EXPECT_EQ(latest_picture(state), picture);
  stop_capture(state);
}

TEST(CameraCapture, WithoutAConverterTheSidecarIsMissing) {
  TempHome home;
  online_import::ToolSearch tools;
  // This folder is never created and the system list is empty, so neither place can supply a
  // converter.
  tools.bin = home.path() / "bin";
  tools.path = "/usr/bin";  // never searched for the camera
  tools.system_folders = {};
  NativeCameraState state;
  auto started = start_capture(state, tools, "0");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), kConverterMissing);
}

TEST(CameraCapture, ARealConverterWithoutTheCameraGivesNoPictureAndLeavesNoZombie) {
  if (!fs::is_regular_file("/usr/bin/ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  online_import::ToolSearch tools;
  tools.system_folders = {"/usr/bin"};
  NativeCameraState state;
  // Success means the process was launched; that /dev/video7 cannot be opened shows only later, as
  // a lack of pictures.
  ASSERT_TRUE(start_capture(state, tools, "7"));
  // It gives up on the missing node at once; the slot stays empty.
  EXPECT_EQ(wait_picture(state, 2s), std::nullopt);
  stop_capture(state);
  // This child ended by itself, before anyone stopped it, and still has to be reaped.
  EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

TEST(CameraCapture, TheConverterDiesWithTheApplication) {
  ToolFolder folder;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The application is played by a forked process, so it can be killed without ending the test
  // run.
  const pid_t app = ::fork();
  if (app == 0) {
    // The child reports its result through the pipe and then just waits. Returning from this block
    // would run the rest of the test twice, in two processes.
    NativeCameraState state;
    const bool ok = start_capture(state, folder.tools, "0").ok();
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  bool ok = false;
  // Blocks until the capture has started. As the write end is closed on this side, a child that
  // dies early gives 0 bytes here instead of a hang.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_TRUE(ok);
  const pid_t converter = folder.start(0).pid;
  // Proves the converter was there before the kill; otherwise the last check could pass for
  // nothing. SIGKILL lets no destructor run, so no cleanup code in the application can end the
  // converter.
  ASSERT_NE(process_state(converter), "");
  ::kill(app, SIGKILL);
  int status = 0;
  ::waitpid(app, &status, 0);
  const auto deadline = Clock::now() + 1s;
  // "Z" counts as dead too: the converter is now an orphan, and when it is reaped is up to the
  // process that inherits it.
  while (Clock::now() < deadline && !process_state(converter).empty() && process_state(converter) != "Z") {
    std::this_thread::sleep_for(20ms);
  }
  const std::string left = process_state(converter);
  EXPECT_TRUE(left.empty() || left == "Z") << "converter state " << left;
}

}  // namespace
}  // namespace corvalane::camera
