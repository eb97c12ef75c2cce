// Which names the library accepts and which files are tracks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvalane::library {

// A name the user is choosing, before any check of its own kind: trims
// Unicode white space and refuses, with "Invalid crate or track name", an
// empty name, "." and "..", and any name holding "/", ":", a backslash or a
// NUL character (a NUL would cut the path short when it reaches the system,
// turning "..\0" into "..").
Result<std::string> safe_name(std::string_view name);

// The name of an entry that should already exist, used exactly as given so
// that "House " never reaches "House": refused when safe_name refuses it, but
// never trimmed.
Result<std::string> existing_name(std::string_view name);

// A new crate or track name (created, a rename's target, a copy's new file):
// safe_name, no control characters (C0, newline included, and DEL), and not
// made only of characters that show as nothing (U+200B, U+FEFF …).
Result<std::string> new_entry_name(std::string_view name);

// C0 controls (newline among them) and DEL: never in a name the library makes.
bool has_control_character(std::string_view name);

// A new crate name: new_entry_name, and neither a reserved name ("Live
// Crate", "Online Cache") nor a name beginning with ".", which the listing
// would hide for good.
Result<std::string> new_crate_name(std::string_view name);

// Refuses a crate that the listing never shows, reserved or hidden, with the
// texts of new_crate_name: tracks put there would vanish from view.
Status check_listed_crate(std::string_view name);

// "Live Crate" or "Online Cache", compared exactly.
bool is_reserved_crate_name(std::string_view name);

// True when the last component's extension is mp3, wav, m4a, aac, ogg or
// flac in any letter case. No content is looked at.
bool is_audio(const std::filesystem::path& path);

}  // namespace corvalane::library
