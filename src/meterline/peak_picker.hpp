// Turns the beat and downbeat logits into event times: positive local maxima,
// neighbouring peaks merged, downbeats moved onto the nearest beat.
#pragma once

#include <span>
#include <vector>

#include "common/result.hpp"

namespace corvalane::meterline {

struct BeatAnalysis {
  std::vector<float> beats;      // seconds, ascending
  std::vector<float> downbeats;  // seconds, ascending, without repeats
};

// Frame positions of the peaks above `floor`, ascending; merged peaks lie between frames.
std::vector<double> find_peaks(std::span<const float> logits, float floor = 0.0F);

class PeakPicker {
 public:
  // Beats are the peaks whose logit exceeds `beat_floor` (even odds by default).
  explicit PeakPicker(float fps, float beat_floor = 0.0F) : fps_(fps), beat_floor_(beat_floor) {}

  [[nodiscard]] Result<BeatAnalysis> decode(std::span<const float> beat_logits,
                                            std::span<const float> downbeat_logits) const;

 private:
  float fps_;  // logit frames per second; the tracker's models give 50
  float beat_floor_;
};

}  // namespace corvalane::meterline
