#include "config/app_config.hpp"

#include <charconv>
#include <stdexcept>

namespace corvalane::config {
namespace {

constexpr std::string_view kVersion = "0.1.20";

constexpr std::string_view kUpdateEndpoint =
    "https://updates.corvalane.app/api/corvalane/update/{{target}}/{{arch}}/{{current_version}}";

// Update-signing public key (minisign format, base64). Packages are signed
// with the private half, which never enters the repository.
constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkQ4QTU1M0E2Mjk4NjczMwpSV1F6WjVoaU9sV0tMVzZVcmZ2"
    "L1NVcTVueWV4eWhBWXh1L2NMS1dFN21CSVdBOGMxQWZKWnpaRQo=";

}  // namespace

bool parse_version(std::string_view text, SemanticVersion& out) {
  int* parts[] = {&out.major, &out.minor, &out.patch};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, failure] = std::from_chars(at, end, *parts[i]);
    if (failure != std::errc() || next == at) return false;
    at = next;
    if (i < 2) {
      if (at == end || *at != '.') return false;
      ++at;
    }
  }
  return at == end;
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
  };
  if (!parse_version(kVersion, config.version)) throw std::logic_error("the built-in version does not parse");
  return config;
}

}  // namespace corvalane::config
