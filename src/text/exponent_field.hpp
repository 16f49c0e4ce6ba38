// The exponent 13/5 field of one value by exact arithmetic alone, for every
// value: what the fast paths hand over when their shortcut does not apply
// (specials, zero, subnormals, values from 2^16 up, and the rare rounding too
// close to one half to decide from a shortened multiplier).
#pragma once

#include <cstdint>

namespace gridmorph {

// "E+xx" for a decimal exponent of two digits, as the four bytes of a
// little-endian word: the fast paths' tables hold these, made at compile time.
constexpr std::uint32_t exponent_text(int exponent) {
  const int magnitude = exponent < 0 ? -exponent : exponent;
  return std::uint32_t{'E'} | std::uint32_t(exponent < 0 ? '-' : '+') << 8 |
         std::uint32_t('0' + magnitude / 10) << 16 | std::uint32_t('0' + magnitude % 10) << 24;
}

// The five digits 10000..99999 of a field by fixed-point multiplication:
// digits × ceil(2^32 / 10^4) holds the first digit above bit 32 and the other
// four as a binary fraction below it, which multiplications by ten (or by a
// hundred) bring up one digit (or two) at a time.  Rounding the constant up
// adds less than a hundredth of the last digit, so no digit changes.
inline constexpr std::uint64_t FIRST_DIGIT_SCALE = ((std::uint64_t{1} << 32) + 9999) / 10000;
static_assert(FIRST_DIGIT_SCALE == 429497);

// Writes exactly EXPONENT_WIDTH characters.
void write_exponent_field_exactly(char* out, float value);

}  // namespace gridmorph
