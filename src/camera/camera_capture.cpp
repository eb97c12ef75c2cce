/*
 * Runs one converter process at a time and keeps its newest picture ready as base64 text.
 * start_capture ends the old process, makes a new slot and starts a detached reader, which splits
 * the pipe's bytes into pictures and overwrites the slot with each one. latest_picture copies the
 * slot's text, so a slow caller misses pictures but never delays the converter for long. Killing
 * the process closes its output, and that ends the reader.
 */
#include "camera/camera_capture.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "camera/jpeg_stream.hpp"

namespace corvalane::camera {
namespace {

constexpr std::size_t kReadSize = 32768;

std::string to_base64(std::span<const std::uint8_t> bytes) {
  // Base64 gives 4 characters for every 3 bytes or part of them: 4 bytes need 4 × (6 / 3) = 8. The
  // encoder also writes a closing zero, which falls on the string's own terminator and is not in
  // the returned count.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

// Owns the pipe's read end; ends when the converter's output closes.
void read_pictures(int fd, std::shared_ptr<FrameSlot> slot) {
  // Lives across reads because a picture may be split over several pieces, or one piece may hold
  // more than one picture.
  JpegStream stream;
  std::array<std::uint8_t, kReadSize> piece{};
  const auto keep = [&slot](std::span<const std::uint8_t> picture) {
    std::string text = to_base64(picture);  // encoded once, outside the lock
    std::lock_guard guard(slot->lock);
    slot->picture = std::move(text);
  };
  while (true) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    // A signal interrupted the read before any data came; the pipe is still good, so the read is
    // repeated. Zero is the end of the output.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    stream.feed(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(got)), keep);
  }
  ::close(fd);
}

// Kills and reaps the running capture, if any; one that ended by itself is reaped too.
void end_child(NativeCameraState& state) {
  // The pointer is emptied first, so a second call finds no child and does nothing.
  if (auto child = std::exchange(state.child, nullptr)) {
    child->kill_group();
    (void)child->wait();
  }
}

}  // namespace

NativeCameraState& native_camera() {
  static auto* state = new NativeCameraState();  // NOLINT(cppcoreguidelines-owning-memory): lives to the end
  return *state;
}

// The camera is asked for 30 pictures a second and the filter passes on 18. A height of -2 keeps
// the proportions and rounds to an even number, so 640x480 would become 1280x960.
std::vector<std::string> capture_args(std::string_view device_id) {
  return {"-nostdin",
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
          "/dev/video" + std::string(device_id),
          "-an",
          "-vf",
          "fps=18,scale=1280:-2",
          "-q:v",
          "5",
          "-f",
          "image2pipe",
          "-vcodec",
          "mjpeg",
          "pipe:1"};
}

// The id is checked before anything changes, so a bad one leaves the running capture alone. Later
// failures come after the old capture has ended and leave none running.
Status start_capture(NativeCameraState& state, const online_import::ToolSearch& tools, std::string_view device_id) {
  // Every character of "" is a digit, but "" names no device.
  if (device_id.empty() || !std::ranges::all_of(device_id, [](char c) { return c >= '0' && c <= '9'; })) {
    return Error{kInvalidSource};
  }
  std::lock_guard guard(state.lock);
  end_child(state);
  // A fresh slot: the old reader may still be finishing a picture into its own.
  state.frame = std::make_shared<FrameSlot>();
  auto converter = camera_converter(tools);
  if (!converter) return std::move(converter).take_error();

  std::vector<std::string> argv{converter->string()};
  for (auto& arg : capture_args(device_id)) argv.push_back(std::move(arg));
  auto child = online_import::DownloaderProcess::start(argv, online_import::ErrorStream::discard);
  if (!child) return Error{"Could not start native camera: " + child.error()};
  const int out = (*child)->take_stdout();
  // No thread owns the child yet, so it is killed and reaped here.
  if (out < 0) {
    (*child)->kill_group();
    (void)(*child)->wait();
    return Error{"Camera stream did not open"};
  }
  // The reader takes over the descriptor and closes it. It holds its own share of the slot, so it
  // can outlast this capture without touching the next one's picture.
  std::thread(read_pictures, out, state.frame).detach();
  state.child = std::move(*child);
  return {};
}

std::optional<std::string> latest_picture(NativeCameraState& state) {
  std::lock_guard guard(state.lock);
  // The state's lock keeps the slot from being replaced while its own lock is taken; the text is
  // copied out under both.
  std::lock_guard slot_guard(state.frame->lock);
  return state.frame->picture;
}

void stop_capture(NativeCameraState& state) {
  std::lock_guard guard(state.lock);
  end_child(state);
  state.frame = std::make_shared<FrameSlot>();
}

}  // namespace corvalane::camera
