// Fetching an offered package and checking its signature. The package is the
// new executable file itself.
#pragma once

#include <string>

#include "common/result.hpp"
#include "net/https_get.hpp"
#include "updater/update_check.hpp"
#include "updater/updater_settings.hpp"

namespace corvalane::updater {

// The package's bytes, only when its signature verifies against the
// configured public key.
Result<std::string> download_update(const UpdaterSettings& settings, const OfferedUpdate& update,
                                    const net::DownloadProgress& progress = {});

}  // namespace corvalane::updater
