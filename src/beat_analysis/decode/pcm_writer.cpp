#include "beat_analysis/decode/pcm_writer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

namespace corvalane::decode {
namespace {

static_assert(std::endian::native == std::endian::little, "samples and header are written in native byte order");

// Bytes made writable at a time: zero-filling them shortly before the decoder
// writes keeps an estimate that was too high from touching memory nobody uses.
constexpr std::size_t kWritableStep = std::size_t{4} << 20;
// How far the helper may run ahead of the writer.
constexpr std::size_t kMaxLead = std::size_t{32} << 20;
// Below this, an answer is not worth a helper thread.
constexpr std::size_t kHelperFrom = std::size_t{4} << 20;
// An estimate from the file's header is trusted up to here (about 37 minutes
// of stereo at 48 kHz); beyond it the buffer grows as decoding goes on.
constexpr std::size_t kMaxPlannedBytes = std::size_t{1} << 30;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Fresh memory costs a page fault per 4 KiB page the first time it is
// touched, a large part of a decode's time; transparent huge pages take one
// per 2 MiB. Only advice: nothing changes where the kernel declines.
void advise_huge_pages(char* data, std::size_t bytes) {
  const std::size_t lead = (kHugePage - reinterpret_cast<std::uintptr_t>(data) % kHugePage) % kHugePage;
  if (bytes < lead + kHugePage) return;
  ::madvise(data + lead, (bytes - lead) / kHugePage * kHugePage, MADV_HUGEPAGE);
}

void put_u32(char* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

PcmWriter::PcmWriter(std::uint64_t expected_frames) {
  const std::uint64_t planned = std::min<std::uint64_t>(expected_frames, kMaxPlannedBytes / kPcmFrameBytes);
  bytes_.reserve(kPcmHeaderBytes + static_cast<std::size_t>(planned) * kPcmFrameBytes);
  advise_huge_pages(bytes_.data(), bytes_.capacity());
  bytes_.resize(kPcmHeaderBytes);
  if (bytes_.capacity() < kHelperFrom) return;
  // Even with huge pages the kernel's zeroing of fresh memory costs about as
  // much as the rate conversion; a helper pays it ahead of the writer.
  base_ = bytes_.data();
  planned_ = bytes_.capacity();
  ready_ = bytes_.size();
  try {
    helper_ = std::thread([this] { prepare_ahead(); });
  } catch (const std::system_error&) {
    base_ = nullptr;  // no thread to spare: the writer makes its own room
  }
}

PcmWriter::~PcmWriter() { stop_preparing(); }

void PcmWriter::prepare_ahead() {
  std::size_t size = bytes_.size();
  while (!stopping_.load() && size < planned_) {
    const std::size_t wanted = wanted_.load();
    const std::size_t limit = std::min(planned_, std::max(wanted, size) + kMaxLead);
    if (size >= limit) {
      wanted_.wait(wanted);  // far enough ahead: wait for the writer
      continue;
    }
    size = std::min(limit, size + kWritableStep);
    bytes_.resize(size);
    ready_.store(size);
    ready_.notify_all();
  }
  ready_.store(SIZE_MAX);  // wakes a writer waiting for more than there is
  ready_.notify_all();
}

void PcmWriter::stop_preparing() {
  if (!helper_.joinable()) return;
  stopping_.store(true);
  wanted_.store(SIZE_MAX);
  wanted_.notify_all();
  helper_.join();
  base_ = nullptr;
}

void PcmWriter::make_room(std::size_t bytes) {
  if (base_ != nullptr) {
    wanted_.store(bytes);
    wanted_.notify_all();
    for (std::size_t ready = ready_.load(); ready < bytes; ready = ready_.load()) ready_.wait(ready);
    if (bytes <= planned_) return;
    stop_preparing();  // the estimate was short: go on alone
  }
  if (bytes <= bytes_.size()) return;
  if (bytes > bytes_.capacity()) {
    // Grow geometrically, copying only what is written.
    bytes_.resize(written_bytes());
    bytes_.reserve(std::max(bytes, bytes_.capacity() + bytes_.capacity() / 2));
    advise_huge_pages(bytes_.data(), bytes_.capacity());
  }
  bytes_.resize(std::min(bytes_.capacity(), std::max(bytes, bytes_.size() + kWritableStep)));
}

float* PcmWriter::room(std::size_t frames) {
  make_room(written_bytes() + frames * kPcmFrameBytes);
  char* data = base_ != nullptr ? base_ : bytes_.data();
  // The storage is only ever read back as bytes; floats are written to it.
  return reinterpret_cast<float*>(data + written_bytes());
}

void PcmWriter::set_frames(std::uint64_t frames) {
  if (frames > frames_) {
    const std::size_t more = static_cast<std::size_t>(frames - frames_);
    std::memset(room(more), 0, more * kPcmFrameBytes);
  }
  frames_ = frames;
}

std::string PcmWriter::finish(std::uint32_t rate) && {
  stop_preparing();
  bytes_.resize(written_bytes());
  put_u32(bytes_.data(), 2);
  put_u32(bytes_.data() + 4, static_cast<std::uint32_t>(frames_));
  put_u32(bytes_.data() + 8, rate);
  return std::move(bytes_);
}

}  // namespace corvalane::decode
