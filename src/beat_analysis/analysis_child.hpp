// The executable's second role: one beat analysis run as a child process.
#pragma once

#include <optional>
#include <string>

#include "common/json_text.hpp"
#include "common/result.hpp"

namespace corvalane {

inline constexpr char kAnalyzeBeatsFlag[] = "--corvalane-analyze-beats";
// The parent's process id, set by the parent in the child's environment: a
// child whose parent is another process (the console died before the child
// could tie its life to it) ends at once.
inline constexpr char kAnalysisParentVariable[] = "CORVALANE_ANALYSIS_PARENT";

// No status when argument 1 is not exactly the flag: the console starts.
// Otherwise the exit status of the child (0 success, 1 failure, 2 usage).
std::optional<int> run_beat_analysis_child(int argc, const char* const* argv);

namespace beat_analysis {

// The child's whole sequence on one file: decode, models, grid, kick refinement.
[[nodiscard]] Result<Json> analyze_file(const std::string& audio_path, const std::string& model_dir);

}  // namespace beat_analysis
}  // namespace corvalane
