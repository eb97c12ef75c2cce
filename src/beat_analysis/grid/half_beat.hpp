// Whether the kicks sit between the grid's beats: a tracker that follows an
// off-beat bass or hat puts the whole grid half a beat off the kick drum, out
// of the kick refinement's reach.
#pragma once

#include "beat_analysis/grid/confidence.hpp"
#include "beat_analysis/grid/low_band.hpp"

namespace corvalane::grid {

// Half a period when the kick band's clear onsets fall between the grid's beats
// nearly everywhere, else 0: a track without such kicks keeps its grid.
[[nodiscard]] double half_beat_shift_s(GridLine grid, const BandEvidence& evidence);

}  // namespace corvalane::grid
