// The page's stored colour theme, known before the first window opens, so that the window
// and its web view start in the background the page will draw and never flash white.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace corvalane::shell {

struct ThemeLook {
  std::string_view id;
  // The page's background as it shows on screen, 0xRRGGBB.
  std::uint32_t background;
};

// Every theme the page knows, the default ("original") first.
std::span<const ThemeLook> theme_looks();

// The theme the page stored in the web view's local storage under `storage_dir` (the
// website data manager's base folder), read without writing anything there. The default
// theme when nothing is stored, the value names no theme or the storage cannot be read.
[[nodiscard]] const ThemeLook& stored_theme(const std::filesystem::path& storage_dir);

// A script for the start of the console's document, before anything of it is drawn: puts
// the theme the page stored (or the default) on the root element, as the page itself does
// once its module runs. Without it the first frame would show the page unthemed.
[[nodiscard]] std::string theme_script();

}  // namespace corvalane::shell
