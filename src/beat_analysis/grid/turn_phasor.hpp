// cos and sin of an angle given in turns, for sums of many phasors (the grid's
// period search takes millions of them).
#pragma once

#include <array>
#include <cstddef>
#include <numbers>

namespace corvalane::grid {

struct Phasor {
  double c = 0.0;
  double s = 0.0;
};

namespace detail {

// Taylor coefficients (-1)^k / (2k + first)! of sin (first 1) or cos (first 0).
template <std::size_t N>
constexpr std::array<double, N> alternating_inverse_factorials(int first) {
  std::array<double, N> terms{};
  double factorial = 1.0;
  for (int n = 1; n <= first; ++n) factorial *= n;
  for (std::size_t k = 0; k < N; ++k) {
    terms[k] = (k % 2 == 0 ? 1.0 : -1.0) / factorial;
    const int n = 2 * static_cast<int>(k) + first;
    factorial *= static_cast<double>((n + 1) * (n + 2));
  }
  return terms;
}

// Up to a^15 and a^16: on [-π/4, π/4] the first term left out is below 1e-16.
inline constexpr auto kSinTerms = alternating_inverse_factorials<8>(1);
inline constexpr auto kCosTerms = alternating_inverse_factorials<9>(0);

template <std::size_t N>
[[nodiscard]] double series(const std::array<double, N>& terms, double a2) {
  double sum = terms[N - 1];
  for (std::size_t k = N - 1; k-- > 0;) sum = sum * a2 + terms[k];
  return sum;
}

// The nearest whole number, halves to even, for |x| < 2^51: the library's
// rounding is a call on the baseline processor.
[[nodiscard]] inline double nearest_whole(double x) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 × 2^52
  return (x + kShift) - kShift;
}

}  // namespace detail

// cos and sin of 2π × `turns`. Reduced to an eighth of a turn, two short series
// beat the library's general sine and cosine, to the same precision.
[[nodiscard]] inline Phasor turn_phasor(double turns) {
  const double reduced = turns - detail::nearest_whole(turns);           // [-1/2, 1/2]
  const double quarter = detail::nearest_whole(4.0 * reduced);           // -2 … 2
  const double a = 2.0 * std::numbers::pi * (reduced - 0.25 * quarter);  // [-π/4, π/4]
  const double a2 = a * a;
  const double sin_a = a * detail::series(detail::kSinTerms, a2);
  const double cos_a = detail::series(detail::kCosTerms, a2);
  // Turned back by the quarter turns taken off, without a branch on them.
  static constexpr double kQuarterCos[4] = {1.0, 0.0, -1.0, 0.0};
  static constexpr double kQuarterSin[4] = {0.0, 1.0, 0.0, -1.0};
  const auto q = static_cast<std::size_t>(static_cast<long>(quarter) & 3);
  return {cos_a * kQuarterCos[q] - sin_a * kQuarterSin[q], sin_a * kQuarterCos[q] + cos_a * kQuarterSin[q]};
}

}  // namespace corvalane::grid
