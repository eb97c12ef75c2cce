/*
 * Builds the application's settings: the release base comes from the configuration, the rest are
 * struct defaults.
 */
#include "starter_crates/starter_settings.hpp"

#include "config/app_config.hpp"

namespace corvalane::starter_crates {

StarterSettings built_in_settings() {
  StarterSettings settings;
  settings.release_base = std::string(config::app_config().starter_release_base);
  return settings;
}

}  // namespace corvalane::starter_crates
