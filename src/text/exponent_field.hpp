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

// Writes exactly EXPONENT_WIDTH characters.
void write_exponent_field_exactly(char* out, float value);

}  // namespace gridmorph
