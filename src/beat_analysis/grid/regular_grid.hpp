// The fitted beat grid with its quality measures, as the analysis result carries them.
#pragma once

#include <array>
#include <string_view>

namespace corvalane::grid {

inline constexpr double kLogitFps = 50.0;  // frames per second of the tracker's logits

enum class TempoCorrection { kNone, kDoubled, kHalved };

// The result's text: "doubled" means the period was halved, "halved" that it was doubled.
[[nodiscard]] constexpr std::string_view tempo_correction_name(TempoCorrection c) {
  switch (c) {
    case TempoCorrection::kDoubled: return "doubled";
    case TempoCorrection::kHalved: return "halved";
    case TempoCorrection::kNone: break;
  }
  return "none";
}

// Fields in the order the result declares them.
struct Confidence {
  double grid_fit = 0.0;            // 0..1, share of beats within 35 ms of the grid
  double residual_rms_ms = 0.0;     // inliers' rms distance from the grid
  double tempo_drift_bpm = 0.0;     // between the track's halves; NaN when a half cannot be fitted
  double beat_activation = 0.0;     // 0..1
  double bar_margin = 0.0;          // 0..1
  double downbeat_agreement = 0.0;  // 0..1
  std::array<double, 4> phase_mass{};
  double overall = 0.0;  // 0..1
};

struct RegularGrid {
  TempoCorrection tempo_correction = TempoCorrection::kNone;
  double bpm = 0.0;
  double bpm_before_correction = 0.0;
  double anchor_s = 0.0;
  double first_downbeat_s = 0.0;
  unsigned bar_phase = 0;  // 0..3, the residue k mod 4 of the downbeats
  Confidence confidence;
  bool integer_snapped = false;
};

}  // namespace corvalane::grid
