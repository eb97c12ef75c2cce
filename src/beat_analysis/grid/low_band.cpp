#include "beat_analysis/grid/low_band.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvalane::grid {
namespace {

constexpr double kBandHighHz = 180.0;
constexpr double kBandLowHz = 35.0;
constexpr std::size_t kRiseLookbackHops = 3;  // ~17 ms: a kick's attack is shorter

double one_pole_coefficient(double hz, double rate) { return std::exp(-2.0 * std::numbers::pi * hz / rate); }

}  // namespace

std::vector<double> kick_band_energy(std::span<const float> samples, std::uint32_t rate) {
  const double a_high = one_pole_coefficient(kBandHighHz, rate);
  const double a_low = one_pole_coefficient(kBandLowHz, rate);
  double y_high = 0.0;
  double y_low = 0.0;
  std::vector<double> energy;
  energy.reserve(samples.size() / kKickHopSamples + 1);
  for (std::size_t start = 0; start < samples.size(); start += kKickHopSamples) {
    const std::size_t n = std::min(kKickHopSamples, samples.size() - start);
    double sum = 0.0;
    for (std::size_t i = start; i < start + n; ++i) {
      const double x = samples[i];
      y_high += (x - y_high) * (1.0 - a_high);
      y_low += (x - y_low) * (1.0 - a_low);
      const double band = y_high - y_low;
      sum += band * band;
    }
    energy.push_back(sum / static_cast<double>(n));
  }
  return energy;
}

BandEvidence band_evidence(std::span<const float> samples, std::uint32_t rate) {
  BandEvidence out;
  if (rate == 0) return out;
  out.hop_s = static_cast<double>(kKickHopSamples) / rate;
  out.duration_s = static_cast<double>(samples.size()) / rate;
  out.low = kick_band_energy(samples, rate);
  out.rise.assign(out.low.size(), 0.0);
  for (std::size_t j = 1; j < out.low.size(); ++j) {
    const std::size_t from = j < kRiseLookbackHops ? 0 : j - kRiseLookbackHops;
    const double before = *std::min_element(out.low.begin() + static_cast<std::ptrdiff_t>(from),
                                            out.low.begin() + static_cast<std::ptrdiff_t>(j));
    out.rise[j] = std::max(out.low[j] - before, 0.0);
  }
  out.full.reserve(out.low.size());
  for (std::size_t start = 0; start < samples.size(); start += kKickHopSamples) {
    const std::size_t n = std::min(kKickHopSamples, samples.size() - start);
    double sum = 0.0;
    for (std::size_t i = start; i < start + n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    out.full.push_back(sum / static_cast<double>(n));
  }
  return out;
}

double rise_near(const BandEvidence& evidence, double t, double reach_s) {
  if (!(evidence.hop_s > 0.0) || evidence.rise.empty()) return 0.0;
  const auto last = static_cast<std::int64_t>(evidence.rise.size()) - 1;
  const auto from = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil((t - reach_s) / evidence.hop_s)), 0);
  const auto to = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor((t + reach_s) / evidence.hop_s)), last);
  double best = 0.0;
  for (std::int64_t j = from; j <= to; ++j) best = std::max(best, evidence.rise[static_cast<std::size_t>(j)]);
  return best;
}

}  // namespace corvalane::grid
