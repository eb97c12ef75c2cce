// A file name's extension as the library sees it.
#pragma once

#include <optional>
#include <string_view>

namespace corvalane::library {

// The text after the last "." of the last path component. None for "..", for
// a component without a ".", and for one whose only "." leads (".mp3" is a
// hidden name, not an extension); "song." has an empty one.
inline std::optional<std::string_view> file_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (path == "..") return std::nullopt;
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return path.substr(dot + 1);
}

}  // namespace corvalane::library
