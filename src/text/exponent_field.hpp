// The exponent 13/5 field of the grid values: 0.ddddd times a power of ten
// ("  0.12346E+03"), rounded from the exact binary value to five significant
// digits (ties to even), right-justified in 13 characters.  Each function
// writes into the caller's buffer: no locale, no allocation, no hidden state.
//
// A fast path serves the normal values below 2^16 from a per-binade table;
// the exact path serves every value, and takes what a fast path hands over:
// specials, zero, subnormals and values from 2^16 up, and from the vector
// kernels also the rare rounding too close to one half to decide from their
// shortened multipliers (the scalar fast path decides every one itself).
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridmorph {

inline constexpr std::size_t EXPONENT_WIDTH = 13;  // exponent form 13/5

// One field; always writes EXPONENT_WIDTH characters.
std::size_t format_exponent_13_5(char* out, float value);

// `count` fields side by side: the bulk of the cube text.
std::size_t format_exponent_fields(char* out, const float* values, std::size_t count);

// One field by exact arithmetic alone; writes EXPONENT_WIDTH characters.
void write_exponent_field_exactly(char* out, float value);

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

}  // namespace gridmorph
