// The built-in application configuration: identity, the main window and the
// updater's settings. Nothing of it is read from disk or changed at run time.
#pragma once

#include <string_view>

#include "common/semantic_version.hpp"

namespace corvalane::config {

using corvalane::SemanticVersion;

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // relative to the page origin
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
};

struct UpdaterConfig {
  // "{{target}}", "{{arch}}" and "{{current_version}}" are filled in before each check.
  std::string_view endpoint;
  // Base64 of a minisign public-key file; only the public half lives here.
  std::string_view public_key;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version_text;
  SemanticVersion version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view description;
  WindowConfig main_window;
  UpdaterConfig updater;
  // An HTTPS address ending in "/": the starter-crate manifest and archives.
  std::string_view starter_release_base;
};

// Parses the version text; a release only: "major.minor.patch", nothing after.
bool parse_version(std::string_view text, SemanticVersion& out);

// Builds the configuration; throws when a constant does not parse.
AppConfig app_config();

}  // namespace corvalane::config
