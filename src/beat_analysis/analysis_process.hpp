// The parent side of one analysis child: start it, drain its output while it
// runs, hold it to its time limit, and turn what it printed into the result.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "common/result.hpp"

namespace corvalane::beat_analysis {

inline constexpr std::chrono::seconds kAnalysisTimeLimit{180};
inline constexpr std::chrono::milliseconds kChildPollInterval{50};

struct ChildSettings {
  std::filesystem::path executable;  // this program, started with the child flag
  std::chrono::milliseconds time_limit = kAnalysisTimeLimit;
};

// The text the parent passes on from a failed child: the last line of its error
// output, or "no output".
[[nodiscard]] std::string last_error_line(std::string_view error_output);

// Runs the child on one audio file with the models in model_dir and answers its
// result object with "wallMs" set.
[[nodiscard]] Result<Json> run_analysis_child(const ChildSettings& settings, const std::filesystem::path& audio,
                                              const std::filesystem::path& model_dir);

}  // namespace corvalane::beat_analysis
