#include "library/names.hpp"

#include <array>

#include "common/utf8.hpp"
#include "library/extension.hpp"

namespace corvalane::library {
namespace {

constexpr std::array<std::string_view, 6> kAudioExtensions = {"mp3", "wav", "m4a", "aac", "ogg", "flac"};

}  // namespace

Result<std::string> safe_name(std::string_view name) {
  static const Error kRefused{"Invalid crate or track name"};
  // Names arrive as text; bytes that are not UTF-8 cannot be trimmed reliably.
  if (!is_valid_utf8(name)) return kRefused;
  const std::string_view trimmed = trim_unicode_whitespace(name);
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return kRefused;
  // NUL ends the path at the system boundary, so "..\0" would reach it as "..".
  if (trimmed.find_first_of(std::string_view("/:\\\0", 4)) != std::string_view::npos) return kRefused;
  return std::string(trimmed);
}

bool is_audio(const std::filesystem::path& path) {
  const auto extension = file_extension(path.native());
  if (!extension || extension->empty() || !is_valid_utf8(*extension)) return false;
  std::string lower(*extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view accepted : kAudioExtensions) {
    if (lower == accepted) return true;
  }
  return false;
}

}  // namespace corvalane::library
