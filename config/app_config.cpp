#include "config/app_config.hpp"

#include <stdexcept>

namespace corvalane::config {
namespace {

constexpr std::string_view kVersion = "0.1.20";

constexpr std::string_view kUpdateEndpoint =
    "https://updates.corvalane.app/api/corvalane/update/{{target}}/{{arch}}/{{current_version}}";

// Starter crates: "manifest.json" and every archive lie under this base.
// The maker's host does not exist yet, so the starter section stays empty
// (the offline path) until it does.
constexpr std::string_view kStarterReleaseBase = "https://starter.corvalane.app/crates/v1/";

// Update-signing public key (minisign format, base64). Packages are signed
// with the private half, which never enters the repository.
constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkQ4QTU1M0E2Mjk4NjczMwpSV1F6WjVoaU9sV0tMVzZVcmZ2"
    "L1NVcTVueWV4eWhBWXh1L2NMS1dFN21CSVdBOGMxQWZKWnpaRQo=";

}  // namespace

bool parse_version(std::string_view text, SemanticVersion& out) {
  auto version = parse_semantic_version(text);
  if (!version || !version->pre_release.empty() || !version->build.empty()) return false;
  out = std::move(*version);
  return true;
}

AppConfig app_config() {
  AppConfig config{
      .product_name = "Corvalane",
      .version_text = kVersion,
      .version = {},
      .identifier = "audio.corvalane.desktop",
      .package_name = "corvalane",
      .description = "Keyboard-first DJ console",
      .main_window = {.label = "main",
                      .url = "index.html",
                      .title = "Corvalane",
                      .width = 1440,
                      .height = 960,
                      .min_width = 980,
                      .min_height = 700},
      .updater = {.endpoint = kUpdateEndpoint, .public_key = kUpdatePublicKey},
      .starter_release_base = kStarterReleaseBase,
  };
  if (!parse_version(kVersion, config.version)) throw std::logic_error("the built-in version does not parse");
  return config;
}

}  // namespace corvalane::config
