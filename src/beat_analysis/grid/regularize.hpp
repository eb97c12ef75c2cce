// Turns the tracker's beat and downbeat events into one regular grid: tempo
// folded into the DJ range, snapped to a whole bpm when that is nearly free,
// bar phase from the downbeat logits, and its quality measures.
#pragma once

#include <optional>
#include <span>

#include "beat_analysis/grid/regular_grid.hpp"

namespace corvalane::grid {

inline constexpr double kMinBpm = 78.0;
inline constexpr double kMaxBpm = 175.0;

// Nothing when no grid can be fitted; the caller reports "too few beats to fit a grid".
[[nodiscard]] std::optional<RegularGrid> regularize(std::span<const float> beats, std::span<const float> downbeats,
                                                    std::span<const float> beat_logits,
                                                    std::span<const float> downbeat_logits);

}  // namespace corvalane::grid
