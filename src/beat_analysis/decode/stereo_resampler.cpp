#include "beat_analysis/decode/stereo_resampler.hpp"

#include <soxr.h>

namespace corvalane::decode {
namespace {

// Output room asked for beyond the chunk's share, for what the filter held
// back from earlier chunks.
constexpr std::size_t kSpareFrames = 1024;
// The most output asked for in one call: libsoxr sizes its own buffers by it,
// and a huge ratio (a file declaring 1 Hz) would otherwise ask for gigabytes.
constexpr std::size_t kMaxOutputFrames = std::size_t{1} << 16;

}  // namespace

void StereoResampler::Deleter::operator()(soxr* converter) const { soxr_delete(converter); }

Result<StereoResampler> StereoResampler::create(double input_rate, double output_rate) {
  // Planar in (straight from the decoder), interleaved out (the answer's layout).
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t failure = nullptr;
  soxr_t converter = soxr_create(input_rate, output_rate, 2, &failure, &io, &quality, nullptr);
  if (failure != nullptr || converter == nullptr) {
    soxr_delete(converter);
    return Error{soxr_strerror(failure)};
  }
  return StereoResampler(converter, output_rate / input_rate);
}

Status StereoResampler::process(const float* left, const float* right, std::size_t frames, PcmWriter& out) {
  for (;;) {
    const double share = static_cast<double>(frames) * ratio_;
    const std::size_t want = share < static_cast<double>(kMaxOutputFrames)
                                 ? static_cast<std::size_t>(share) + kSpareFrames
                                 : kMaxOutputFrames;
    const void* planes[2] = {left, right};
    std::size_t used = 0;
    std::size_t made = 0;
    if (soxr_error_t failure = soxr_process(converter_.get(), planes, frames, &used, out.room(want), want, &made)) {
      return Error{failure};
    }
    out.commit(made);
    left += used;
    right += used;
    frames -= used;
    // Done once all input is taken and the output was not cut short.
    if (frames == 0 && made < want) return {};
  }
}

std::size_t StereoResampler::block_frames() const {
  const double frames = static_cast<double>(kMaxOutputFrames) / ratio_;
  return frames < 1.0 ? 1 : frames > 1e9 ? std::size_t{1'000'000'000} : static_cast<std::size_t>(frames);
}

Status StereoResampler::flush(PcmWriter& out) {
  for (;;) {
    const std::size_t want = 4 * kSpareFrames;
    std::size_t made = 0;
    if (soxr_error_t failure = soxr_process(converter_.get(), nullptr, 0, nullptr, out.room(want), want, &made)) {
      return Error{failure};
    }
    out.commit(made);
    if (made == 0) return {};
  }
}

}  // namespace corvalane::decode
