// Reading a track file through FFmpeg from a descriptor we opened ourselves,
// so that only a regular file ever reaches the demuxers.
#pragma once

extern "C" {
#include <libavformat/avio.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/result.hpp"

namespace corvalane::decode {

class FileStream {
 public:
  // Opens `path` when it is a regular file (links followed), as a seekable
  // FFmpeg stream with a 64 KiB read buffer. A FIFO, device, socket or folder
  // is refused with "not a regular file" before it is opened, and checked
  // again on the open descriptor, so that neither a FIFO without a writer nor
  // a device can block or act on the open.
  static Result<std::unique_ptr<FileStream>> open(const std::filesystem::path& path);

  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream();

  AVIOContext* context() const { return context_; }

 private:
  explicit FileStream(int fd) : fd_(fd) {}
  static int read(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

  int fd_;
  AVIOContext* context_ = nullptr;
};

}  // namespace corvalane::decode
