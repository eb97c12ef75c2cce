/*
 * Turns a crate and track name into audio at the requested rate, timing the decode and logging its
 * outcome. A refused name or rate returns before the clock starts and logs nothing, while a decode
 * that returns a result logs one line whether it succeeded or failed.
 */
#include "beat_analysis/decode/decode_track.hpp"

#include <chrono>

#include "beat_analysis/decode/decode_log.hpp"
#include "beat_analysis/decode/playback_decode.hpp"
#include "library/tracks.hpp"

namespace corvalane::decode {
namespace {

// The rates an audio context can run at.
constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 192000;

}  // namespace

Result<RawBytes> decode_track(std::string_view crate_name, std::string_view track, std::uint32_t sample_rate) {
  auto track_path = library::audio_track_path(crate_name, track);
  if (!track_path) return std::move(track_path).take_error();
  const std::filesystem::path& path = *track_path;
  if (sample_rate < kMinRate || sample_rate > kMaxRate) return Error{"Unsupported sample rate"};

  // The steady clock keeps a change of the system time out of the measured span.
  const auto started = std::chrono::steady_clock::now();
  auto decoded = decode_playback(path, sample_rate);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  if (!decoded) {
    // The line is built before the error is moved out of the result.
    write_log_line(decode_failure_line(track, decoded.error()));
    return std::move(decoded).take_error();
  }
  write_log_line(decode_success_line(track, sample_rate, decoded->size,
                                     std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)));
  return RawBytes{{}, std::move(decoded).value()};
}

}  // namespace corvalane::decode
