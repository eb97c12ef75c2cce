// Demuxing and decoding a whole audio file with FFmpeg. Shared by the decks'
// stereo decoding and the analysis's mono decoding: what happens to the
// samples is the sink's business.
#pragma once

#include <filesystem>

#include "beat_analysis/decode/decoded_audio.hpp"
#include "common/result.hpp"

namespace corvalane::decode {

// Decodes the default audio track of the regular file at `path` from start to
// end and hands every decoded buffer to `sink`, in order. A packet the decoder
// refuses as damaged is skipped. Errors: the system's text when the file
// cannot be opened, "not a regular file", FFmpeg's text when the format is not
// recognised, the decoder cannot be made or a read fails, "no supported audio
// track", "audio track has no codec parameters", "no decodable audio" when no
// packet decoded at all, or the sink's own error.
Status decode_audio_file(const std::filesystem::path& path, AudioSink& sink);

}  // namespace corvalane::decode
