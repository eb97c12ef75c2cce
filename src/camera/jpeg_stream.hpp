// Cuts a converter's stream of back-to-back JPEG pictures into whole pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace corvalane::camera {

// A picture without its end marker is dropped past this size, so a stream that
// never ends one cannot grow the buffer without bound.
inline constexpr std::size_t kMaxUnfinishedPicture = 8 * 1024 * 1024;

class JpegStream {
 public:
  using Picture = std::function<void(std::span<const std::uint8_t>)>;

  // Takes the next piece of the stream; calls `on_picture` for every picture it
  // completes, from FF D8 through FF D9. Bytes between pictures are dropped.
  void feed(std::span<const std::uint8_t> piece, const Picture& on_picture);

  // Bytes held for an unfinished picture.
  std::size_t buffered() const { return buffer_.size(); }

 private:
  std::vector<std::uint8_t> buffer_;
  // Where the search for the end marker goes on: the bytes before it were searched.
  std::size_t end_search_ = 0;
};

}  // namespace corvalane::camera
