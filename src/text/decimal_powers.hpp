// Exact powers of five and ten, the decimal exponent estimate, and the one
// generator of the binade data that every fast path of the exponent field
// is built from (compile-time data, no state).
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

// The largest integer part of five digits: scaled to five digits for the
// decade of 10^k, a value of the next decade has six.
inline constexpr std::uint32_t FIVE_DIGITS_MAX = 99999;

// The decimal exponent k of the smallest value of a binade of normal
// single-precision values (10^k ≤ value): values m × 2^e, e = biased - 150,
// 2^23 ≤ m < 2^24.
constexpr int binade_decimal_exponent(int biased) { return floor_log10_pow2(biased - 150 + 23); }

// Scaling the values of a binade to five digits in the decade of 10^k:
// value × 10^(4-k) = m × multiplier / 2^fraction_bits, where the multiplier
// is 5^s × 2^(e+s+fraction_bits), s = 4 - k, rounded down to an integer.  It
// is exact when that drops no bits; otherwise it falls short by less than
// one, so the product falls short by less than m units of 2^-fraction_bits.
// An exact tie at the fifth digit needs 5^s to divide the digits, below
// 10^6 < 5^9: only for s ≤ 8, where the multiplier is always exact.
struct BinadeScaling {
  u128 multiplier;
  bool exact;
};

constexpr BinadeScaling binade_scaling(int biased, int k, int fraction_bits) {
  const int s = 4 - k;
  const int shift = biased - 150 + s + fraction_bits;
  const u128 power = POWERS.pow5[s];
  const bool ties_possible = s <= 8;
  if (shift >= 0) return {power << shift, true};
  if (ties_possible) throw "a tie is possible where the multiplier is not exact";
  return {power >> -shift, false};
}

}  // namespace gridmorph::decimal
