/*
 * Decides which names may reach the file system and which files count as tracks. The name checks
 * build on each other: safe_name trims and refuses path characters, new_entry_name adds the
 * visibility rules, and new_crate_name adds the names the crate listing leaves out. Callers must
 * use the returned string, since it may be shorter than the one given.
 */
#include "library/names.hpp"

#include <algorithm>
#include <array>

#include "common/utf8.hpp"
#include "library/extension.hpp"

namespace corvalane::library {
namespace {

// Kept in lower case, because is_audio lowers the extension before comparing.
constexpr std::array<std::string_view, 6> kAudioExtensions = {"mp3", "wav", "m4a", "aac", "ogg", "flac"};
const Error kRefused{"Invalid crate or track name"};

bool is_usable(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length of 4 is given because the set ends in a NUL, which would otherwise be dropped as
  // the terminator.
  return name.find_first_of(std::string_view("/:\\\0", 4)) == std::string_view::npos;
}

}  // namespace

Result<std::string> safe_name(std::string_view name) {
  // Names arrive as text; bytes that are not UTF-8 cannot be trimmed reliably.
  if (!is_valid_utf8(name)) return kRefused;
  const std::string_view trimmed = trim_unicode_whitespace(name);
  // Checked after trimming, so " .. " is refused as ".." and a name of spaces alone as empty.
  if (!is_usable(trimmed)) return kRefused;
  return std::string(trimmed);
}

Result<std::string> existing_name(std::string_view name) {
  auto checked = safe_name(name);
  if (!checked) return checked;
  // The trimmed copy served only for the check; the untouched name is returned.
  return std::string(name);
}

Result<std::string> new_entry_name(std::string_view name) {
  auto chosen = safe_name(name);
  if (!chosen) return chosen;
  // A name that shows as nothing cannot be told apart or chosen again.
  if (has_control_character(*chosen) || draws_nothing(*chosen)) return kRefused;
  return chosen;
}

bool has_control_character(std::string_view name) {
  // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be negative
  // and pass for control characters.
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

Result<std::string> new_crate_name(std::string_view name) {
  auto chosen = new_entry_name(name);
  if (!chosen) return chosen;
  if (auto listed = check_listed_crate(*chosen); !listed) return std::move(listed).take_error();
  return chosen;
}

Status check_listed_crate(std::string_view name) {
  if (is_reserved_crate_name(name)) return Error{"\"Live Crate\" and \"Online Cache\" are reserved names"};
  if (name.starts_with('.')) return Error{"A crate name cannot begin with \".\""};
  return {};
}

bool is_reserved_crate_name(std::string_view name) { return name == "Live Crate" || name == "Online Cache"; }

bool is_audio(const std::filesystem::path& path) {
  const auto extension = file_extension(path.native());
  if (!extension || extension->empty() || !is_valid_utf8(*extension)) return false;
  std::string lower(*extension);
  for (char& c : lower) {
    // Only ASCII letters are lowered, whatever the locale: "MP3" becomes "mp3".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view accepted : kAudioExtensions) {
    if (lower == accepted) return true;
  }
  return false;
}

}  // namespace corvalane::library
