// Moves a fitted grid as a whole (tempo kept) onto the onsets of the kick-drum band.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "beat_analysis/grid/low_band.hpp"
#include "beat_analysis/grid/regular_grid.hpp"

namespace corvalane::grid {

// Onset strength of the 35–180 Hz band, one value per hop.
[[nodiscard]] std::vector<double> kick_novelty(std::span<const float> samples, std::uint32_t rate);

// Shift in seconds (0 when no offset clearly wins) of the grid's beats onto the novelty peaks.
[[nodiscard]] double kick_shift_s(std::span<const double> novelty, double hop_s, double bpm, double anchor_s,
                                  double duration_s);

// Moves anchor and first downbeat; returns the applied shift in milliseconds.
// A grid whose track's halves differ by half a BPM or more stays as it is.
double refine_phase_to_kick(RegularGrid& grid, std::span<const float> samples, std::uint32_t rate);
// The same on band energies already measured, so the samples are filtered once.
double refine_phase_to_kick(RegularGrid& grid, const BandEvidence& evidence);

}  // namespace corvalane::grid
