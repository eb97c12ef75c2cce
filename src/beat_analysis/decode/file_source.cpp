/*
 * Presents a regular file to FFmpeg as an AVIOContext whose callbacks read and seek on a
 * descriptor opened here. The descriptor passes from open_regular_file to the FileStream, which
 * closes it when destroyed. The context keeps a raw pointer to the stream, so the stream must
 * outlive every use of the context.
 */
#include "beat_analysis/decode/file_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

namespace corvalane::decode {
namespace {

constexpr int kReadBufferBytes = 65536;

const Error kNotRegular{"not a regular file"};

Result<int> open_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return system_error(errno);
  if (!S_ISREG(info.st_mode)) return kNotRegular;
  // O_NONBLOCK: should a FIFO take the file's place after the check, the
  // open still returns at once, and the check below refuses it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return system_error(errno);
  if (::fstat(fd.get(), &info) != 0) return system_error(errno);
  if (!S_ISREG(info.st_mode)) return kNotRegular;
  // Non-blocking mode served only the open, so it is cleared while the other status flags are
  // kept.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return system_error(errno);
  return fd.release();
}

}  // namespace

Result<std::unique_ptr<FileStream>> FileStream::open(const std::filesystem::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return std::move(fd).take_error();
  // From here on the stream's destructor closes the descriptor on every early return.
  std::unique_ptr<FileStream> stream(new FileStream(*fd));
  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
  if (buffer == nullptr) return Error{"Cannot allocate memory"};
  stream->context_ = avio_alloc_context(buffer, kReadBufferBytes, 0, stream.get(), read, nullptr, seek);
  if (stream->context_ == nullptr) {
    // Without a context nothing else owns the buffer, so it is freed here.
    av_free(buffer);
    return Error{"Cannot allocate memory"};
  }
  return stream;
}

FileStream::~FileStream() {
  if (context_ != nullptr) {
    av_freep(&context_->buffer);  // FFmpeg may have replaced the buffer we gave it
    avio_context_free(&context_);
  }
  ::close(fd_);
}

int FileStream::read(void* opaque, std::uint8_t* buffer, int size) {
  const int fd = static_cast<FileStream*>(opaque)->fd_;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(size));
    if (got > 0) return static_cast<int>(got);
    // FFmpeg expects its own end-of-file code rather than a count of 0.
    if (got == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t FileStream::seek(void* opaque, std::int64_t offset, int whence) {
  const int fd = static_cast<FileStream*>(opaque)->fd_;
  // This is a query for the file's size, so the read position stays where it is.
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
  }
  // AVSEEK_FORCE is an FFmpeg flag that may be combined with whence; lseek does not know it, so it
  // is masked out.
  const off_t position = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}

}  // namespace corvalane::decode
