// What the grid's audio checks read from the analysed samples, per hop of 128
// samples: the energy of the low band (35–180 Hz) as a gentle filter and as a
// steep one that keeps the kick drum alone, how sharply the kick band rises,
// and the energy of the whole signal.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace corvalane::grid {

inline constexpr std::size_t kKickHopSamples = 128;

// Mean square of the 35–180 Hz band in each hop (the last hop may be shorter),
// falling off 24 dB an octave above it: a loud hi-hat stays out.
[[nodiscard]] std::vector<double> kick_band_energy(std::span<const float> samples, std::uint32_t rate);
// The same band through one-pole filters (6 dB an octave), as the bar-start
// cue (the level a bass change or a phrase sets) and the fine placement on the
// kick read it: its short delay keeps that placement where it was.
[[nodiscard]] std::vector<double> low_band_energy(std::span<const float> samples, std::uint32_t rate);

// The tracker's log-mel frames: `bands` values per frame, `fps` frames a second.
struct MelFrames {
  std::vector<float> values;
  std::size_t bands = 0;
  double fps = 0.0;
};

struct BandEvidence {
  double hop_s = 0.0;
  double duration_s = 0.0;
  std::vector<double> low;   // low-band mean square per hop (low_band_energy)
  std::vector<double> kick;  // kick-band mean square per hop (kick_band_energy)
  std::vector<double> rise;  // kick-band onset strength per hop, linear so the loudest onsets stand out
  std::vector<double> full;  // whole-signal mean square per hop
  MelFrames mel;             // empty unless the caller adds the tracker's
};

[[nodiscard]] BandEvidence band_evidence(std::span<const float> samples, std::uint32_t rate);

// The value that `share` of `values` lie at or under (0.9: where the largest
// tenth begins); 0 for none.
[[nodiscard]] double level_at_share(std::vector<double> values, double share);

// Largest kick-band rise within `reach_s` of time t; 0 outside the audio.
[[nodiscard]] double rise_near(const BandEvidence& evidence, double t, double reach_s);

}  // namespace corvalane::grid
