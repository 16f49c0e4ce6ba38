// Exact powers of five and ten and the decimal exponent estimate, shared by
// the number conversions (compile-time data, no state).
#pragma once

#include <cstdint>

namespace gridmorph::decimal {

__extension__ typedef unsigned __int128 u128;

inline constexpr int POW5_MAX = 50;
inline constexpr int POW10_MAX = 38;

struct PowerTables {
  u128 pow5[POW5_MAX + 1];
  u128 pow10[POW10_MAX + 1];
};

constexpr PowerTables make_power_tables() {
  PowerTables t{};
  t.pow5[0] = 1;
  for (int i = 1; i <= POW5_MAX; ++i) t.pow5[i] = t.pow5[i - 1] * 5;
  t.pow10[0] = 1;
  for (int i = 1; i <= POW10_MAX; ++i) t.pow10[i] = t.pow10[i - 1] * 10;
  return t;
}

inline constexpr PowerTables POWERS = make_power_tables();

// floor(x × log10(2)) for |x| ≤ 1100, by a fixed-point approximation of log10(2).
constexpr int floor_log10_pow2(int x) { return (x * 1262611) >> 22; }

// The fast paths of the exponent field cover the normal single-precision
// values below 2^16 (so below 10^5): biased exponents 1 to FAST_BIASED_END - 1.
inline constexpr std::uint32_t FAST_BIASED_END = 127 + 16;

}  // namespace gridmorph::decimal
