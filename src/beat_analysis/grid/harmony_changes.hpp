// Where the harmony moves: chords and bass lines change on a bar's first beat
// far more often than on any other. When neither the downbeat logits nor the
// music's level steps tell the bar, this does.
#pragma once

#include "beat_analysis/grid/bar_starts.hpp"

namespace corvalane::grid {

// How much the low and middle bands (bass and chords, up to about 2.3 kHz)
// change from each beat to the next, summed by the later beat's residue k mod 4.
[[nodiscard]] BarStarts harmony_changes(GridLine grid, const MelFrames& mel);

}  // namespace corvalane::grid
