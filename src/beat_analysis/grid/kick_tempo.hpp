// The tempo the kick drum keeps. A tracker can lock onto a pattern at 2:3 or
// 3:2 of the beat (a kick every beat read as one every one and a half); on
// four-to-the-floor music the kick band shows which period really repeats.
#pragma once

#include <optional>
#include <vector>

#include "beat_analysis/grid/confidence.hpp"
#include "beat_analysis/grid/low_band.hpp"
#include "beat_analysis/grid/robust_fit.hpp"

namespace corvalane::grid {

// Share of a period's beats (each stretch of bars at its own best phase) that carry a clear kick.
[[nodiscard]] double kick_share(double period_s, const BandEvidence& evidence);

struct KickFit {
  GridFit fit;
  std::vector<double> kicks;  // the onset times it was fitted to, ascending
};

// A grid fitted to the kicks when a period at 2:3 or 3:2 of the given one has a
// kick on nearly every beat and the given one does not; nothing otherwise.
[[nodiscard]] std::optional<KickFit> kick_tempo_fit(double period_s, const BandEvidence& evidence);

}  // namespace corvalane::grid
