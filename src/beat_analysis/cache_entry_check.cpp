/*
 * Decides whether a parsed cache entry describes a grid of bounded size, reading its numbers
 * through one helper that treats missing, non-numeric and non-finite members alike.
 */
#include "beat_analysis/cache_entry_check.hpp"

#include <cmath>
#include <optional>

namespace corvalane::beat_analysis {
namespace {

std::optional<double> finite_member(const Json& entry, const char* name) {
  const auto found = entry.find(name);
  if (found == entry.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

bool is_usable_entry(const Json& entry) {
  if (!entry.is_object()) return false;
  const auto bpm = finite_member(entry, "bpm");
  const auto anchor = finite_member(entry, "anchor");
  const auto duration = finite_member(entry, "durationSeconds");
  if (!bpm || !anchor || !duration || !finite_member(entry, "barPhase")) return false;
  if (*bpm < 0.0 || *duration < 0.0 || *duration > kMaxTrackSeconds) return false;
  // The anchor counts by its distance from zero, whichever its sign. At 220 BPM and anchor 0,
  // 25200 s gives 92400 beats and passes; 28800 s gives 105600 and is refused.
  return (*duration + std::abs(*anchor)) * *bpm / 60.0 <= kMaxGridBeats;
}

}  // namespace corvalane::beat_analysis
