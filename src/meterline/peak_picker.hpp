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

// Frame positions of the peaks, ascending; merged peaks lie between frames.
std::vector<double> find_peaks(std::span<const float> logits);

class PeakPicker {
 public:
  explicit PeakPicker(float fps) : fps_(fps) {}

  [[nodiscard]] Result<BeatAnalysis> decode(std::span<const float> beat_logits,
                                            std::span<const float> downbeat_logits) const;

 private:
  float fps_;  // logit frames per second; the tracker's models give 50
};

}  // namespace corvalane::meterline
