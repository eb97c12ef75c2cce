/*
 * find_peaks turns one row of logits into frame positions, held as doubles because merged peaks
 * can fall between frames; decode runs it on both rows and ties the results together in seconds.
 * The rows must have the same length. A downbeat moved onto a beat takes that beat's exact float,
 * so two that land on one beat compare equal and collapse into one.
 */
#include "meterline/peak_picker.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <string>

namespace corvalane::meterline {
namespace {

constexpr std::size_t kPeakRadius = 3;  // frames each side: a 7-frame window

// Seconds from frame positions.
std::vector<float> to_seconds(const std::vector<double>& frames, float fps) {
  std::vector<float> seconds;
  seconds.reserve(frames.size());
  for (double frame : frames) seconds.push_back(static_cast<float>(frame / static_cast<double>(fps)));
  return seconds;
}

// `beats` must be ascending and not empty: a downbeat outside its range takes the first or last
// beat.
float nearest_beat(const std::vector<float>& beats, float downbeat) {
  const auto after = std::lower_bound(beats.begin(), beats.end(), downbeat);
  if (after == beats.begin()) return beats.front();
  if (after == beats.end()) return beats.back();
  const float earlier = *(after - 1);
  // The earlier beat wins a tie.
  return (downbeat - earlier) <= (*after - downbeat) ? earlier : *after;
}

}  // namespace

std::vector<double> find_peaks(std::span<const float> logits, float floor) {
  std::vector<double> merged;
  const std::size_t n = logits.size();
  double centre = 0.0;
  double count = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    // The negated test also skips a NaN logit.
    if (!(logits[j] > floor)) continue;
    const std::size_t from = j < kPeakRadius ? 0 : j - kPeakRadius;
    const std::size_t to = std::min(n - 1, j + kPeakRadius);
    // Only a strictly larger neighbour rules a frame out, so equal frames of a plateau all pass
    // and are left to the merge below.
    const bool largest = std::none_of(logits.begin() + static_cast<std::ptrdiff_t>(from),
                                      logits.begin() + static_cast<std::ptrdiff_t>(to) + 1,
                                      [&](float other) { return other > logits[j]; });
    if (!largest) continue;
    // Peaks within one frame of the running group's mean join the group.
    const auto frame = static_cast<double>(j);
    // The mean moves as frames join: peaks at 10 and 11 give 10.5, and one at 12 is then 1.5 away
    // and starts a new group.
    if (count > 0.0 && frame - centre <= 1.0) {
      count += 1.0;
      centre += (frame - centre) / count;
      continue;
    }
    if (count > 0.0) merged.push_back(centre);
    centre = frame;
    count = 1.0;
  }
  if (count > 0.0) merged.push_back(centre);
  return merged;
}

Result<BeatAnalysis> PeakPicker::decode(std::span<const float> beat_logits,
                                        std::span<const float> downbeat_logits) const {
  if (beat_logits.size() != downbeat_logits.size()) {
    return error("beat_logits length (" + std::to_string(beat_logits.size()) + ") != downbeat_logits length (" +
                 std::to_string(downbeat_logits.size()) + ")");
  }
  BeatAnalysis analysis{to_seconds(find_peaks(beat_logits, beat_floor_), fps_),
                        to_seconds(find_peaks(downbeat_logits), fps_)};
  // With no beat to move to, the downbeats are returned where they were found.
  if (analysis.beats.empty()) return analysis;
  for (float& downbeat : analysis.downbeats) downbeat = nearest_beat(analysis.beats, downbeat);
  // std::unique drops only adjacent repeats, hence the sort; strong_order stays a valid order even
  // with a NaN.
  std::sort(analysis.downbeats.begin(), analysis.downbeats.end(),
            [](float a, float b) { return std::strong_order(a, b) < 0; });
  analysis.downbeats.erase(std::unique(analysis.downbeats.begin(), analysis.downbeats.end()), analysis.downbeats.end());
  return analysis;
}

}  // namespace corvalane::meterline
