// A tracker can lose the beat for a stretch and carry on half a beat off,
// on the off-beats, before it finds the beat again. The fit then tilts the
// line to pass between the two stretches: a tempo a few tenths of a percent
// off, and a grid that slides from one to the other over the track.
#pragma once

#include <optional>
#include <span>

#include "beat_analysis/grid/robust_fit.hpp"

namespace corvalane::grid {

// When the fit keeps too few of `times` and a grid at half its period keeps
// nearly all of them (the beats and, in stretches, the off-beats), the line
// at twice that grid's period through whichever of its halves holds more of
// the times within kHeldS, fitted to those; nothing otherwise, or when its
// tempo is further from the fit's than a straddling line tilts.
[[nodiscard]] std::optional<GridFit> line_across_half_beat_jumps(std::span<const double> times, const GridFit& fit);

}  // namespace corvalane::grid
