/*
 * Cuts complete pictures out of a growing byte buffer. Each call to feed appends its piece, then
 * loops: find a start marker, drop what precedes it, find the end marker, hand the span to the
 * callback and erase it. An unfinished picture stays in the buffer for the next call, with
 * end_search_ marking how far it has been searched.
 */
#include "camera/jpeg_stream.hpp"

#include <algorithm>
#include <cstring>

namespace corvalane::camera {
namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStart = 0xD8;
constexpr std::uint8_t kEnd = 0xD9;
constexpr std::size_t kInitialCapacity = 200'000;

// Index of the first FF `second` at or after `from`, or npos.
std::size_t find_marker(const std::vector<std::uint8_t>& bytes, std::size_t from, std::uint8_t second) {
  for (std::size_t at = from; at + 1 < bytes.size(); ++at) {
    // The search length leaves out the last byte, so a hit is sure to have a byte after it to
    // compare.
    const auto* found = static_cast<const std::uint8_t*>(std::memchr(&bytes[at], kMarker, bytes.size() - 1 - at));
    if (found == nullptr) break;
    at = static_cast<std::size_t>(found - bytes.data());
    if (bytes[at + 1] == second) return at;
  }
  return std::string_view::npos;
}

}  // namespace

void JpegStream::feed(std::span<const std::uint8_t> piece, const Picture& on_picture) {
  if (buffer_.capacity() == 0) buffer_.reserve(kInitialCapacity);
  buffer_.insert(buffer_.end(), piece.begin(), piece.end());
  while (true) {
    if (buffer_.size() < 2) {
      buffer_.clear();
      end_search_ = 0;
      return;
    }
    const std::size_t start = find_marker(buffer_, 0, kStart);
    if (start == std::string_view::npos) {
      buffer_.clear();
      end_search_ = 0;
      return;
    }
    if (start > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
      // The erase shifted the remaining bytes down by `start`, so the saved position has to move
      // with them.
      end_search_ = end_search_ > start ? end_search_ - start : 0;
    }
    // The start marker is at 0 now; its end marker comes at 2 or later.
    const std::size_t end =
        buffer_.size() < 4 ? std::string_view::npos : find_marker(buffer_, std::max<std::size_t>(2, end_search_), kEnd);
    if (end == std::string_view::npos) {
      if (buffer_.size() > kMaxUnfinishedPicture) {
        buffer_.clear();
        end_search_ = 0;
        return;
      }
      // The last byte may be the first half of the end marker.
      end_search_ = buffer_.size() > 2 ? buffer_.size() - 1 : 0;
      return;
    }
    const std::size_t length = end + 2;
    // The span points into buffer_, which the erase below shifts, so the callback must copy what
    // it wants to keep and must not call feed on this object.
    on_picture(std::span<const std::uint8_t>(buffer_.data(), length));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
    end_search_ = 0;
  }
}

}  // namespace corvalane::camera
