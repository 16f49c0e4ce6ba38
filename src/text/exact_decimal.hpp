// Exact decimal arithmetic on binary floating-point values, shared by the
// fixed-point and the exponent fields: a value as m × 2^e, its product with
// a power of ten split into integer part and fraction, rounding to nearest
// with ties to even, and the texts of the special values.  Integer
// arithmetic only: no floating-point mode or rounding of the host can touch
// a result.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "text/decimal_powers.hpp"

namespace gridmorph::exact {

// A finite nonzero value is m × 2^e exactly, m an integer below 2^53.
struct Decomposed {
  enum Kind { ZERO, FINITE, INFINITE, NOT_A_NUMBER } kind;
  bool negative;
  std::uint64_t m;
  int e;
};

// Either binary format, from its bit fields: 8 exponent bits and 23
// fraction bits for float, 11 and 52 for double.
template <typename Float>
constexpr Decomposed decompose(Float value) {
  using Bits = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
  constexpr int FRACTION_BITS = std::numeric_limits<Float>::digits - 1;
  constexpr int SIGN_BIT = 8 * sizeof(Float) - 1;
  constexpr Bits EXPONENT_ALL_ONES = (Bits{1} << (SIGN_BIT - FRACTION_BITS)) - 1;
  // The exponent of the subnormals' unit: 1 - bias - FRACTION_BITS.
  constexpr int SUBNORMAL_EXPONENT = std::numeric_limits<Float>::min_exponent - 1 - FRACTION_BITS;
  const auto bits = std::bit_cast<Bits>(value);
  const bool negative = (bits >> SIGN_BIT) != 0;
  const Bits biased = (bits >> FRACTION_BITS) & EXPONENT_ALL_ONES;
  const Bits fraction = bits & ((Bits{1} << FRACTION_BITS) - 1);
  if (biased == EXPONENT_ALL_ONES)
    return {fraction != 0 ? Decomposed::NOT_A_NUMBER : Decomposed::INFINITE, negative, 0, 0};
  if (biased == 0 && fraction == 0) return {Decomposed::ZERO, negative, 0, 0};
  if (biased == 0) return {Decomposed::FINITE, negative, fraction, SUBNORMAL_EXPONENT};
  return {Decomposed::FINITE, negative, fraction | (Bits{1} << FRACTION_BITS),
          static_cast<int>(biased) + SUBNORMAL_EXPONENT - 1};
}
static_assert(std::numeric_limits<float>::min_exponent - 1 - 23 == -149);
static_assert(std::numeric_limits<double>::min_exponent - 1 - 52 == -1074);

// Where the fractional part of a scaled value lies: all that rounding to
// nearest, ties to even, needs to know.
enum Fraction : unsigned char { NONE, BELOW_HALF, HALF, ABOVE_HALF };

template <typename T>
inline Fraction classify(T remainder, T half) {
  if (remainder == 0) return NONE;
  if (remainder < half) return BELOW_HALF;
  return remainder == half ? HALF : ABOVE_HALF;
}

// The integer part of a scaled value and its fraction.
struct Scaled {
  std::uint64_t floor;
  Fraction fraction;
};

inline std::uint64_t rounded(Scaled s) {
  return s.floor + ((s.fraction == ABOVE_HALF || (s.fraction == HALF && (s.floor & 1) != 0)) ? 1 : 0);
}

// The same value divided by ten: the dropped digit joins the fraction.
inline Scaled drop_digit(Scaled s) {
  const std::uint64_t digit = s.floor % 10;
  Fraction fraction = ABOVE_HALF;
  if (digit < 5) fraction = digit == 0 && s.fraction == NONE ? NONE : BELOW_HALF;
  if (digit == 5 && s.fraction == NONE) fraction = HALF;
  return {s.floor / 10, fraction};
}

// m × 2^e × 10^s, exactly split into its integer part and fraction.  The
// callers keep the integer part below 2^64 and every intermediate below 2^128.
Scaled scale_by_power_of_ten(std::uint64_t m, int e, int s);

// Right-justifies text in a field of the given width.
inline std::size_t right_justify(char* out, std::size_t width, const char* text, std::size_t length) {
  std::memset(out, ' ', width - length);
  std::memcpy(out + (width - length), text, length);
  return width;
}

inline std::size_t write_special(char* out, std::size_t width, const Decomposed& d) {
  if (d.kind == Decomposed::NOT_A_NUMBER) return right_justify(out, width, "NaN", 3);
  if (d.negative) return right_justify(out, width, "-Infinity", 9);
  return right_justify(out, width, "Infinity", 8);
}

}  // namespace gridmorph::exact
