// Noise for synthetic test tracks: the same on every machine.
#pragma once

#include <cmath>
#include <cstdint>

namespace corvalane::testing {

// Noise of unit variance (uniform, scaled) from a 32-bit xorshift started at `Seed`.
template <typename T, std::uint32_t Seed>
struct XorshiftNoise {
  std::uint32_t state = Seed;
  T next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return std::sqrt(T{3}) * (static_cast<T>(state) / T{2147483648.0} - T{1});
  }
};

}  // namespace corvalane::testing
