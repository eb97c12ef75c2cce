// Whether the kicks sit between the grid's beats: a tracker that follows an
// off-beat bass or hat puts the whole grid half a beat off the kick drum, and
// one that lost the beat altogether can leave it anywhere in between, out of
// the kick refinement's reach.
#pragma once

#include "beat_analysis/grid/confidence.hpp"
#include "beat_analysis/grid/low_band.hpp"

namespace corvalane::grid {

// How far to move the grid onto the kick band's clear onsets when they fall
// away from its beats nearly everywhere (half a period, or where the kicks
// gather), else 0: a track without such kicks keeps its grid.
[[nodiscard]] double shift_onto_kicks_s(GridLine grid, const BandEvidence& evidence);

}  // namespace corvalane::grid
