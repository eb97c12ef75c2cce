/*
 * Turns audio samples into per-hop energies and kick onset strengths, and offers two lookups on
 * them. Each energy is made by passing the samples in order through a stateful band function and
 * averaging the squares over each hop. The onset strength is derived from the steep-filtered
 * energy, so that has to be computed first. All the series share one hop index: entry j starts at
 * j times the hop length.
 */
#include "beat_analysis/grid/low_band.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace corvalane::grid {
namespace {

constexpr double kBandHighHz = 180.0;
constexpr double kBandLowHz = 35.0;
// Counted in hops, so the time it spans follows the rate: 3 × 128 samples last 17.4 ms at 22050 Hz
// and 8.7 ms at 44100 Hz.
constexpr std::size_t kRiseLookbackHops = 3;  // ~17 ms: a kick's attack is shorter

double one_pole_coefficient(double hz, double rate) { return std::exp(-2.0 * std::numbers::pi * hz / rate); }

// The two sections of a fourth-order Butterworth low-pass.
constexpr std::array<double, 2> kButterworthQ{0.5411961001461970, 1.3065629648763766};

// The state in z1 and z2 carries over between samples, so each section of each signal needs its
// own instance.
struct Biquad {
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double z1 = 0.0, z2 = 0.0;

  double step(double x) {
    const double y = b0 * x + z1;
    // Reads z2 from the previous sample, so it must run before z2 is overwritten.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// Dividing by a0 here lets step leave it out, and gives a constant input a gain of one. The cutoff
// must lie below half the rate.
Biquad butterworth_low_pass(double hz, double rate, double q) {
  const double w = 2.0 * std::numbers::pi * hz / rate;
  const double alpha = std::sin(w) / (2.0 * q);
  const double cosw = std::cos(w);
  const double a0 = 1.0 + alpha;
  Biquad f;
  f.b0 = f.b2 = (1.0 - cosw) / 2.0 / a0;
  f.b1 = (1.0 - cosw) / a0;
  f.a1 = -2.0 * cosw / a0;
  f.a2 = (1.0 - alpha) / a0;
  return f;
}

// Mean square of band(sample) over each hop, the samples fed in order.
template <typename Band>
std::vector<double> energy_per_hop(std::span<const float> samples, Band band) {
  std::vector<double> energy;
  energy.reserve(samples.size() / kKickHopSamples + 1);
  for (std::size_t start = 0; start < samples.size(); start += kKickHopSamples) {
    const std::size_t n = std::min(kKickHopSamples, samples.size() - start);
    double sum = 0.0;
    for (std::size_t i = start; i < start + n; ++i) {
      const double y = band(static_cast<double>(samples[i]));
      sum += y * y;
    }
    // Divides by the hop's own count, so a short last hop is not understated: 300 samples give
    // hops of 128, 128 and 44.
    energy.push_back(sum / static_cast<double>(n));
  }
  return energy;
}

}  // namespace

std::vector<double> low_band_energy(std::span<const float> samples, std::uint32_t rate) {
  const double a_high = one_pole_coefficient(kBandHighHz, rate);
  const double a_low = one_pole_coefficient(kBandLowHz, rate);
  return energy_per_hop(samples, [a_high, a_low, y_high = 0.0, y_low = 0.0](double x) mutable {
    y_high += (x - y_high) * (1.0 - a_high);
    y_low += (x - y_low) * (1.0 - a_low);
    // Both filters settle on the same value for a constant input, so an offset or very slow
    // movement cancels out.
    return y_high - y_low;
  });
}

std::vector<double> kick_band_energy(std::span<const float> samples, std::uint32_t rate) {
  // A one-pole's 6 dB an octave let a loud hi-hat outweigh a kick with
  // little sub in it.
  const double a_low = one_pole_coefficient(kBandLowHz, rate);
  return energy_per_hop(samples, [low_pass = std::array{butterworth_low_pass(kBandHighHz, rate, kButterworthQ[0]),
                                                        butterworth_low_pass(kBandHighHz, rate, kButterworthQ[1])},
                                  a_low, y_low = 0.0](double x) mutable {
    const double y = low_pass[1].step(low_pass[0].step(x));
    y_low += (y - y_low) * (1.0 - a_low);
    return y - y_low;
  });
}

BandEvidence band_evidence(std::span<const float> samples, std::uint32_t rate) {
  BandEvidence out;
  if (rate == 0) return out;
  out.hop_s = static_cast<double>(kKickHopSamples) / rate;
  out.duration_s = static_cast<double>(samples.size()) / rate;
  out.low = low_band_energy(samples, rate);
  out.kick = kick_band_energy(samples, rate);
  out.rise.assign(out.kick.size(), 0.0);
  for (std::size_t j = 1; j < out.kick.size(); ++j) {
    // The window excludes hop j itself and shrinks at the start. Energies 1, 4, 2, 9 give the last
    // hop a rise of 9 − 1 = 8.
    const std::size_t from = j < kRiseLookbackHops ? 0 : j - kRiseLookbackHops;
    const double before = *std::min_element(out.kick.begin() + static_cast<std::ptrdiff_t>(from),
                                            out.kick.begin() + static_cast<std::ptrdiff_t>(j));
    out.rise[j] = std::max(out.kick[j] - before, 0.0);
  }
  out.full = energy_per_hop(samples, [](double x) { return x; });
  return out;
}

double level_at_share(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  // The index rounds down: for 8 values at 0.9 it is 6, the second largest.
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

double rise_near(const BandEvidence& evidence, double t, double reach_s) {
  if (!(evidence.hop_s > 0.0) || evidence.rise.empty()) return 0.0;
  const auto last = static_cast<std::int64_t>(evidence.rise.size()) - 1;
  // Rounding inwards keeps only hops starting within reach: with 10 ms hops, t = 0.10 and reach
  // 0.035 read hops 7 to 13. A window wholly outside the audio leaves from above to, hence 0.
  const auto from = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil((t - reach_s) / evidence.hop_s)), 0);
  const auto to = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor((t + reach_s) / evidence.hop_s)), last);
  double best = 0.0;
  for (std::int64_t j = from; j <= to; ++j) best = std::max(best, evidence.rise[static_cast<std::size_t>(j)]);
  return best;
}

}  // namespace corvalane::grid
