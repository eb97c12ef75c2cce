// Starter crates: the manifest of ready-made crates on the maker's server,
// and the download that checks one crate's archive, unpacks it and moves its
// tracks into a new crate. Progress goes out on "corvalane-starter-crate"
// under the manifest crate's id.
#pragma once

#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "starter_crates/manifest.hpp"
#include "starter_crates/starter_settings.hpp"

namespace corvalane::starter_crates {

// A record at most this often while the archive arrives, besides each change of state.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

inline constexpr std::string_view kWorkingFolder = ".starter-downloads";

// Answers the new crate's folder name. Refusals before the crate folder
// exists (name, archive description, already downloading) send no record;
// every later failure removes the crate and sends one final record.
Result<std::string> download_starter_crate(AppHandle& app, const std::string& id, const std::string& name,
                                           const StarterZip& zip, const std::vector<std::string>& order,
                                           const StarterSettings& settings);

Status cancel_starter_crate(const std::string& id);

}  // namespace corvalane::starter_crates
