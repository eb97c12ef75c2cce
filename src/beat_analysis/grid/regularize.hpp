// Turns the tracker's beat and downbeat events into one regular grid: tempo
// folded into the DJ range, snapped to a whole bpm when that is nearly free,
// bar phase from the downbeat logits, and its quality measures.
#pragma once

#include <optional>
#include <span>

#include "beat_analysis/grid/low_band.hpp"
#include "beat_analysis/grid/regular_grid.hpp"

namespace corvalane::grid {

inline constexpr double kMinBpm = 78.0;
inline constexpr double kMaxBpm = 175.0;

// Nothing when no grid can be fitted; the caller reports "too few beats to fit a grid".
// With the audio's band evidence the grid is also checked against the kick drum
// (its tempo and which half of the beat it is on) and against where the music's
// phrases start; without it, the tracker's beats and logits alone decide.
[[nodiscard]] std::optional<RegularGrid> regularize(std::span<const float> beats, std::span<const float> downbeats,
                                                    std::span<const float> beat_logits,
                                                    std::span<const float> downbeat_logits,
                                                    const BandEvidence* audio = nullptr);

}  // namespace corvalane::grid
