#include "onboarding/seed_analysis.hpp"

#include "beat_analysis/analysis_cache.hpp"
#include "beat_analysis/analysis_version.hpp"

namespace corvalane::onboarding {

void seed_cached_analysis(const AppHandle& app, const std::filesystem::path& track, const OrderedJson& analysis) {
  if (!analysis.is_object()) return;
  const auto version = analysis.find("version");
  if (version == analysis.end() || !version->is_string() ||
      version->get_ref<const std::string&>() != beat_analysis::analysis_version()) {
    return;
  }
  // The key holds the copy's own size and modification time.
  auto location = beat_analysis::cache_location(app, track);
  if (!location) return;
  // Through the cache's own store (a temporary file and a rename), never
  // straight into the entry: a first run cut short leaves a whole entry or
  // none. The cache keeps its keys sorted.
  (void)beat_analysis::store_cache(*location, Json::parse(analysis.dump()));
}

}  // namespace corvalane::onboarding
