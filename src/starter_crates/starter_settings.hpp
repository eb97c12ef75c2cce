// Where starter crates come from and what their download may use. The
// application takes everything from its built-in configuration; only tests
// put in another base, their own CA, a free-space figure or a clock.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "common/free_space.hpp"
#include "common/import_progress.hpp"
#include "net/https_get.hpp"

namespace corvalane::starter_crates {

struct StarterSettings {
  std::string release_base;  // https, ending in "/"
  net::TlsTrust trust;
  FreeSpaceQuery free_space = available_bytes;
  SteadyClock clock = real_clock();
  std::filesystem::path extractor = "/usr/bin/bsdtar";
  std::chrono::milliseconds connect_timeout{20000};
  std::chrono::seconds stall{60};
};

// The settings of the shipped application.
StarterSettings built_in_settings();

}  // namespace corvalane::starter_crates
