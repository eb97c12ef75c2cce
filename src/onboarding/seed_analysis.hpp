// Pre-seeding the analysis cache with a learning track's shipped analysis, so
// that its first load needs no analysis child.
#pragma once

#include <filesystem>

#include "app/app_handle.hpp"
#include "common/json_text.hpp"

namespace corvalane::onboarding {

// Stores `analysis` as the cache entry of the file at `track` when its
// "version" is the current analysis version. Best effort: a track left out
// is analysed when it is first loaded.
void seed_cached_analysis(const AppHandle& app, const std::filesystem::path& track, const OrderedJson& analysis);

}  // namespace corvalane::onboarding
