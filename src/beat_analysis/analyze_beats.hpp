// The analyze_beats command: the beat grid analysis of one library track, from
// the cache or from one run of the analysis child.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/app_handle.hpp"
#include "beat_analysis/analysis_process.hpp"
#include "common/json_text.hpp"
#include "common/result.hpp"

namespace corvalane::beat_analysis {

inline constexpr char kModelsMissing[] =
    "Meter Line model files are missing (run tools/meter-line-eval/fetch-models.sh)";

struct AnalysisSettings {
  ChildSettings child;
  std::optional<unsigned> processors;  // for the admission limit
};

// This executable, the 180 s limit and the machine's processors.
[[nodiscard]] Result<AnalysisSettings> default_analysis_settings();

// Blocks the calling thread for the admission wait and the child run.
[[nodiscard]] Result<Json> cached_or_analyze(const AppHandle& app, const std::filesystem::path& path, bool priority,
                                             const AnalysisSettings& settings);
[[nodiscard]] Result<Json> cached_or_analyze(const AppHandle& app, const std::filesystem::path& path, bool priority);

// The command: names checked, then the analysis of root / crate / track.
[[nodiscard]] Result<Json> analyze_beats(const AppHandle& app, std::string_view crate_name, std::string_view track,
                                         bool priority);

}  // namespace corvalane::beat_analysis
