#include "text/exact_decimal.hpp"

namespace gridmorph::exact {
namespace {

using decimal::POWERS;
using decimal::u128;

// Splits n / 2^shift, shift in 1..127.
Scaled shift_and_split(u128 n, int shift) {
  const u128 mask = (u128{1} << shift) - 1;
  return {static_cast<std::uint64_t>(n >> shift), classify<u128>(n & mask, u128{1} << (shift - 1))};
}

// Splits n / d for d > 0.
Scaled divide_and_split(u128 n, u128 d) {
  return {static_cast<std::uint64_t>(n / d), classify<u128>((n % d) * 2, d)};
}

}  // namespace

Scaled scale_by_power_of_ten(std::uint64_t m, int e, int s) {
  if (s >= 0) {
    const int shift = -(e + s);
    if (s <= 17 && m < (std::uint64_t{1} << 24) && shift > 0 && shift < 64) {
      // m × 5^17 < 2^64 for a single-precision m: all in one word.
      const std::uint64_t n = m * static_cast<std::uint64_t>(POWERS.pow5[s]);
      const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
      return {n >> shift, classify<std::uint64_t>(n & mask, std::uint64_t{1} << (shift - 1))};
    }
    const u128 n = u128{m} * POWERS.pow5[s];  // m × 5^s; the 2^s joins 2^e
    if (shift <= 0) return {static_cast<std::uint64_t>(n << -shift), NONE};
    if (shift >= 128) return {0, BELOW_HALF};  // n < 2^127 here, so below one half
    return shift_and_split(n, shift);
  }
  const u128 divisor = POWERS.pow10[-s];
  if (e >= 0) return divide_and_split(u128{m} << e, divisor);
  return divide_and_split(m, divisor << -e);
}

}  // namespace gridmorph::exact
