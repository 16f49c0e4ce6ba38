// The integer and fixed-point fields of the cube file's header and atom
// lines.  Each function writes into the caller's buffer and returns the
// number of characters written: no locale, no allocation, no hidden state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridmorph {

inline constexpr std::size_t INTEGER_TEXT_MAX = 11;  // "-2147483648"
inline constexpr std::size_t FIXED_WIDTH = 12;       // fixed-point 12/6

// Minimal-width integer: digits, with "-" for a negative value; 1 to 11 characters.
std::size_t format_integer(char* out, std::int32_t value);

// Fixed-point 12/6: the value rounded from its exact binary value to 6
// decimals (ties to even), right-justified in 12 characters; 12 asterisks
// when it does not fit.  Always writes 12 characters.
std::size_t format_fixed_12_6(char* out, float value);
std::size_t format_fixed_12_6(char* out, double value);

}  // namespace gridmorph
