// The decode_track command: a crate track decoded for a deck.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/command_channel.hpp"
#include "common/result.hpp"

namespace corvalane::decode {

// Resolves the track under the library root, refuses a name the library
// refuses ("Invalid crate or track name"), a file that is not audio by its
// extension ("Unsupported audio file") and a rate outside 8,000 to 192,000 Hz
// ("Unsupported sample rate"), then decodes it on the calling thread (a
// blocking-pool thread) and writes one "[decode]" line to standard error.
Result<RawBytes> decode_track(std::string_view crate_name, std::string_view track, std::uint32_t sample_rate);

}  // namespace corvalane::decode
