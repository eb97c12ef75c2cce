// What the updater needs to ask the update service and check its packages.
#pragma once

#include <string>

#include "net/https_get.hpp"

namespace corvalane::updater {

#if defined(__x86_64__)
inline constexpr char kArch[] = "x86_64";
#elif defined(__aarch64__)
inline constexpr char kArch[] = "aarch64";
#else
#error "name this processor architecture for the update service"
#endif

struct UpdaterSettings {
  // "{{target}}", "{{arch}}" and "{{current_version}}" are filled in.
  std::string endpoint;
  std::string public_key;  // base64 of a minisign public-key file
  std::string current_version;
  std::string target = "linux";
  std::string arch = kArch;
  net::TlsTrust trust;
};

}  // namespace corvalane::updater
