#include "beat_analysis/decode/pcm_writer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "common/system_error.hpp"

namespace corvalane::decode {
namespace {

static_assert(std::endian::native == std::endian::little, "samples and header are written in native byte order");

// Memory is taken for the answer this much at a time, shortly before the
// decoder writes there, so an estimate that was too high costs nothing.
constexpr std::size_t kAllocationStep = std::size_t{4} << 20;
// How far the helper may run ahead of the writer.
constexpr std::size_t kMaxLead = std::size_t{32} << 20;
// Below this, an answer is not worth a helper thread.
constexpr std::size_t kHelperFrom = std::size_t{4} << 20;
// Mapped at first when nothing is known about the length.
constexpr std::size_t kFirstMapping = std::size_t{1} << 20;

std::size_t page_rounded(std::size_t bytes) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

void put_u32(char* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

// Takes the memory for a range of the answer now, so that running out shows
// as an error here rather than as a fault where the decoder writes.
bool allocate(int fd, std::size_t from, std::size_t to) {
  if (to <= from) return true;
  for (;;) {
    if (::fallocate(fd, 0, static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

Result<std::unique_ptr<PcmWriter>> PcmWriter::create(std::uint64_t expected_frames) {
  auto fd = new_answer_memfd();
  if (!fd) return std::move(fd).take_error();
  std::unique_ptr<PcmWriter> writer(new PcmWriter(*fd));
  const std::uint64_t planned_frames = std::min(expected_frames, kMaxPcmFrames);
  const std::size_t planned = kPcmHeaderBytes + static_cast<std::size_t>(planned_frames) * kPcmFrameBytes;
  try {
    writer->map(page_rounded(std::max(planned, kFirstMapping)));
  } catch (const std::bad_alloc&) {
    writer->map(page_rounded(kFirstMapping));  // the estimate would not fit: grow as decoding goes on
  }
  if (!allocate(writer->fd_.get(), 0, kPcmHeaderBytes)) throw std::bad_alloc();
  writer->allocated_ = kPcmHeaderBytes;
  if (writer->mapped_ < kHelperFrom) return writer;
  // Even when the kernel has the pages, mapping them one fault at a time
  // costs about as much as the rate conversion; a helper pays it ahead of
  // the writer.
  writer->planned_ = writer->mapped_;
  writer->ready_ = writer->allocated_;
  try {
    writer->helper_ = std::thread([raw = writer.get()] { raw->prepare_ahead(); });
  } catch (const std::system_error&) {
    // No thread to spare: the writer makes its own room.
  }
  return writer;
}

PcmWriter::~PcmWriter() {
  stop_preparing();
  if (data_ != nullptr) ::munmap(data_, mapped_);
}

void PcmWriter::map(std::size_t bytes) {
  if (::ftruncate(fd_.get(), static_cast<off_t>(bytes)) != 0) throw std::bad_alloc();
  void* mapped = data_ == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0)
                                  : ::mremap(data_, mapped_, bytes, MREMAP_MAYMOVE);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(mapped);
  mapped_ = bytes;
}

void PcmWriter::prepare_ahead() {
  std::size_t size = ready_.load();
  while (!stopping_.load() && size < planned_) {
    const std::size_t wanted = wanted_.load();
    const std::size_t limit = std::min(planned_, std::max(wanted, size) + kMaxLead);
    if (size >= limit) {
      wanted_.wait(wanted);  // far enough ahead: wait for the writer
      continue;
    }
    const std::size_t next = std::min(limit, size + kAllocationStep);
    // Allocated and mapped in one call; older kernels only allocate here.
    if (::madvise(data_ + size, next - size, MADV_POPULATE_WRITE) != 0 && !allocate(fd_.get(), size, next)) break;
    size = next;
    ready_.store(size);
    ready_.notify_all();
  }
  prepared_ = size;
  ready_.store(SIZE_MAX);  // wakes a writer waiting for more than there is
  ready_.notify_all();
}

void PcmWriter::stop_preparing() {
  if (!helper_.joinable()) return;
  stopping_.store(true);
  wanted_.store(SIZE_MAX);
  wanted_.notify_all();
  helper_.join();
  allocated_ = std::max(allocated_, prepared_);
}

void PcmWriter::make_room(std::size_t bytes) {
  if (helper_.joinable()) {
    wanted_.store(bytes);
    wanted_.notify_all();
    std::size_t ready = ready_.load();
    for (; ready < bytes; ready = ready_.load()) ready_.wait(ready);
    if (ready != SIZE_MAX) return;
    stop_preparing();  // the helper ended: the plan is used up, or memory ran short
  }
  if (bytes <= allocated_) return;
  if (bytes > mapped_) map(page_rounded(std::max(bytes, mapped_ + mapped_ / 2)));
  const std::size_t until = std::min(mapped_, std::max(bytes, allocated_ + kAllocationStep));
  if (!allocate(fd_.get(), allocated_, until)) throw std::bad_alloc();
  allocated_ = until;
}

float* PcmWriter::room(std::size_t frames) {
  make_room(written_bytes() + frames * kPcmFrameBytes);
  // The memfd is only ever read back as bytes; floats are written to it.
  return reinterpret_cast<float*>(data_ + written_bytes());
}

void PcmWriter::set_frames(std::uint64_t frames) {
  if (frames > frames_) {
    const std::size_t more = static_cast<std::size_t>(frames - frames_);
    std::memset(room(more), 0, more * kPcmFrameBytes);
  }
  frames_ = frames;
}

Result<SealedBytes> PcmWriter::finish(std::uint32_t rate) && {
  stop_preparing();
  const std::size_t size = written_bytes();
  make_room(kPcmHeaderBytes);
  put_u32(data_, 2);
  put_u32(data_ + 4, static_cast<std::uint32_t>(frames_));
  put_u32(data_ + 8, rate);
  // A writable mapping would keep the memfd from being sealed.
  ::munmap(data_, mapped_);
  data_ = nullptr;
  if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) return system_error(errno);
  if (auto sealed = seal_memfd(fd_.get()); !sealed) return std::move(sealed).take_error();
  return SealedBytes{std::make_shared<UniqueFd>(fd_.release()), size};
}

}  // namespace corvalane::decode
