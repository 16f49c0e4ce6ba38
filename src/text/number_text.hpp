// Number-to-text conversions of the cube file's fields.
//
// Every conversion works on the exact binary value with integer arithmetic
// only: no locale, no allocation, no hidden state, and no floating-point
// operation, so the flush-to-zero mode of the run cannot touch the result
// (subnormal values are written by their exact value).  Each function writes
// into the caller's buffer and returns the number of characters written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridmorph {

inline constexpr std::size_t INTEGER_TEXT_MAX = 11;  // "-2147483648"
inline constexpr std::size_t FIXED_WIDTH = 12;       // fixed-point 12/6
inline constexpr std::size_t EXPONENT_WIDTH = 13;    // exponent form 13/5

// Minimal-width integer: digits, with "-" for a negative value; 1 to 11 characters.
std::size_t format_integer(char* out, std::int32_t value);

// Fixed-point 12/6: the value rounded to 6 decimals (ties to even), right-justified
// in 12 characters; 12 asterisks when it does not fit.  Always writes 12 characters.
std::size_t format_fixed_12_6(char* out, float value);
std::size_t format_fixed_12_6(char* out, double value);

// Exponent form 13/5: 0.ddddd times a power of ten ("  0.12346E+03"), rounded
// to five significant digits (ties to even), right-justified in 13 characters.
// Always writes 13 characters.
std::size_t format_exponent_13_5(char* out, float value);

// `count` exponent 13/5 fields side by side: the bulk of the cube text.
std::size_t format_exponent_fields(char* out, const float* values, std::size_t count);

}  // namespace gridmorph
