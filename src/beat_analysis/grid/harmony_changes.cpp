#include "beat_analysis/grid/harmony_changes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvalane::grid {
namespace {

constexpr std::size_t kHarmonyBands = 64;  // of 128 from 30 Hz to 11 kHz: up to about 2.3 kHz
constexpr double kClearLead = 1.05;        // the best residue over the second

}  // namespace

BarStarts harmony_changes(GridLine grid, const MelFrames& mel) {
  std::array<double, 4> mass{};
  const double a = grid.anchor_s;
  const double p = grid.period_s;
  const std::size_t bands = std::min(kHarmonyBands, mel.bands);
  if (!(p > 0.0) || !(mel.fps > 0.0) || bands == 0) return {};
  const std::size_t frames = mel.values.size() / mel.bands;
  const double seconds = static_cast<double>(frames) / mel.fps;

  // The mean spectrum of each whole beat within the frames.
  const auto k_first = static_cast<std::int64_t>(std::ceil(-a / p));
  const auto k_end = static_cast<std::int64_t>(std::floor((seconds - a) / p));  // one past the last whole beat
  std::vector<double> previous(bands);
  std::vector<double> current(bands);
  for (std::int64_t k = k_first; k < k_end; ++k) {
    const auto from = static_cast<std::size_t>(std::lround((a + static_cast<double>(k) * p) * mel.fps));
    const auto to =
        std::min(frames, static_cast<std::size_t>(std::lround((a + static_cast<double>(k + 1) * p) * mel.fps)));
    if (to <= from) return {};  // beats shorter than a frame: nothing to compare
    std::fill(current.begin(), current.end(), 0.0);
    for (std::size_t t = from; t < to; ++t) {
      const float* frame = mel.values.data() + t * mel.bands;
      for (std::size_t b = 0; b < bands; ++b) current[b] += frame[b];
    }
    for (double& v : current) v /= static_cast<double>(to - from);
    if (k > k_first) {
      double change = 0.0;
      for (std::size_t b = 0; b < bands; ++b) change += std::abs(current[b] - previous[b]);
      mass[residue4(k)] += change / static_cast<double>(bands);
    }
    std::swap(previous, current);
  }

  // Any change at all, and a lead over the second.
  return ranked(mass, std::numeric_limits<double>::min(), kClearLead);
}

}  // namespace corvalane::grid
