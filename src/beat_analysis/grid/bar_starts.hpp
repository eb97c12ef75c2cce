// Where the music itself marks its bars: it starts on a bar's first beat, and
// its phrases change on one (a kick or bass that enters or leaves, a breakdown,
// a drop). The grid takes this when the downbeat logits cannot tell.
#pragma once

#include <array>

#include "beat_analysis/grid/confidence.hpp"
#include "beat_analysis/grid/low_band.hpp"

namespace corvalane::grid {

struct BarStarts {
  std::array<double, 4> mass{};  // evidence for each residue k mod 4
  unsigned best = 0;
  bool clear = false;  // the best residue leads the others clearly
};

[[nodiscard]] BarStarts bar_starts(GridLine grid, const BandEvidence& evidence);

// The best of the four masses, clear when it reaches `clear_mass` and leads
// the second by `clear_lead` times.
[[nodiscard]] BarStarts ranked(const std::array<double, 4>& mass, double clear_mass, double clear_lead);

}  // namespace corvalane::grid
