/*
 * Answers a beat analysis request from the cache where it can, and otherwise runs one analysis
 * child and stores what it returns. Control narrows from crate and track names to a path, then to
 * that path with the process-wide settings, and then to the overload that does the work.
 */
#include "beat_analysis/analyze_beats.hpp"

#include <sys/stat.h>

#include "beat_analysis/admission.hpp"
#include "beat_analysis/analysis_cache.hpp"
#include "beat_analysis/analysis_version.hpp"
#include "beat_analysis/decode/decode_log.hpp"
#include "beat_analysis/model_digest.hpp"
#include "library/tracks.hpp"

namespace corvalane::beat_analysis {

Result<AnalysisSettings> default_analysis_settings() {
  auto executable = executable_path();
  if (!executable) return std::move(executable).take_error();
  return AnalysisSettings{{std::move(executable).value(), kAnalysisTimeLimit}, available_processors()};
}

Result<Json> cached_or_analyze(const AppHandle& app, const std::filesystem::path& path, bool priority,
                               const AnalysisSettings& settings) {
  const std::string version = analysis_version();
  auto location = cache_location(app, path);
  if (!location) return std::move(location).take_error();
  if (auto cached = probe_cache(*location, version)) return std::move(*cached);

  // The slot stays held until the function returns, so the result is stored before the slot is
  // given up. As an unnamed temporary it would be gone at the end of this statement, before the
  // child starts.
  const Slot slot = admit(location->key, admission_limit(settings.processors, priority));
  // A request that waited for one on the same file finds its result here.
  if (auto cached = probe_cache(*location, version)) return std::move(*cached);

  const std::filesystem::path models = model_folder(app);
  struct stat info {};
  // Checked only after both probes, so a cached track is answered even when the model file is
  // absent.
  if (::stat((models / kBeatModelFile).c_str(), &info) != 0) return error(kModelsMissing);

  auto result = run_analysis_child(settings.child, path, models);
  if (!result) return std::move(result).take_error();
  // The analysis stands without its cache entry; it is only made again next time.
  if (Status stored = store_cache(*location, *result); !stored) {
    decode::write_log_line("[analysis] could not cache the analysis of " + decode::escape_for_log(path.native()) +
                           ": " + decode::escape_for_log(stored.error()) + "\n");
  }
  return result;
}

Result<Json> cached_or_analyze(const AppHandle& app, const std::filesystem::path& path, bool priority) {
  // Resolved once: a cache hit then costs no more than the cache file.
  static const auto settings = default_analysis_settings();
  // The static keeps a failure as well as a success: if the first call could not find the
  // executable, later calls return that same error until the process restarts.
  if (!settings) return error(settings.error());
  return cached_or_analyze(app, path, priority, *settings);
}

Result<Json> analyze_beats(const AppHandle& app, std::string_view crate_name, std::string_view track, bool priority) {
  auto path = library::audio_track_path(crate_name, track);
  if (!path) return std::move(path).take_error();
  return cached_or_analyze(app, *path, priority);
}

}  // namespace corvalane::beat_analysis
