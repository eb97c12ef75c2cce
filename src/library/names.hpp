// Which names the library accepts and which files are tracks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvalane::library {

// Trims Unicode white space and refuses, with "Invalid crate or track name",
// an empty name, "." and "..", and any name holding "/", ":", a backslash or
// a NUL character (a NUL would cut the path short when it reaches the
// system, turning "..\0" into "..").
Result<std::string> safe_name(std::string_view name);

// True when the last component's extension is mp3, wav, m4a, aac, ogg or
// flac in any letter case. No content is looked at.
bool is_audio(const std::filesystem::path& path);

}  // namespace corvalane::library
