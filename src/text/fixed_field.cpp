/*
 * Forms integer and fixed-point text with integer arithmetic only. Both format_fixed_12_6
 * overloads decompose their argument and share write_fixed, which rounds the value to whole
 * millionths before splitting off the decimals, so a carry such as 0.9999999 to 1.000000 crosses
 * the point by itself. The digits are counted before they are written, because write_digits fills
 * its place from the right end.
 */
#include "text/fixed_field.hpp"

#include <bit>
#include <cstring>

#include "text/exact_decimal.hpp"

namespace gridmorph {
namespace {

using exact::Decomposed;

// Pads with zeros on the left up to count, which the decimals need: 42 millionths come out as
// 000042.
void write_digits(char* out, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Zero counts as one digit, so values below 1 keep the 0 before the point.
int digit_count(std::uint64_t value) {
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

std::size_t write_fixed(char* out, const Decomposed& d) {
  if (d.kind == Decomposed::INFINITE || d.kind == Decomposed::NOT_A_NUMBER)
    return exact::write_special(out, FIXED_WIDTH, d);
  std::uint64_t millionths = 0;  // |value| × 10^6, rounded to an integer
  if (d.kind == Decomposed::FINITE) {
    // A magnitude of 2^17 or more has at least six integer digits: no room.
    if (static_cast<int>(std::bit_width(d.m)) + d.e > 17)
      return exact::right_justify(out, FIXED_WIDTH, "************", 12);
    millionths = exact::rounded(exact::scale_by_power_of_ten(d.m, d.e, 6));
  }
  // A negative value keeps its sign even when it rounds to zero; only a
  // zero itself (of either sign) is written without one.
  const bool sign = d.negative && d.kind == Decomposed::FINITE;
  const std::uint64_t integer_part = millionths / 1000000;
  const int integer_digits = digit_count(integer_part);
  const std::size_t length = (sign ? 1 : 0) + static_cast<std::size_t>(integer_digits) + 7;
  // The 7 above is the point and six decimals. Thus 12345 just fits at 5 + 7 = 12, while -12345
  // needs 13 and gets asterisks.
  if (length > FIXED_WIDTH) return exact::right_justify(out, FIXED_WIDTH, "************", 12);
  char* p = out + (FIXED_WIDTH - length);
  std::memset(out, ' ', FIXED_WIDTH - length);
  if (sign) *p++ = '-';
  write_digits(p, integer_part, integer_digits);
  p += integer_digits;
  *p++ = '.';
  write_digits(p, millionths % 1000000, 6);
  return FIXED_WIDTH;
}

}  // namespace

std::size_t format_integer(char* out, std::int32_t value) {
  const bool negative = value < 0;
  const auto wide = static_cast<std::int64_t>(value);
  // Negating after widening to unsigned 64 bits keeps -2147483648 defined; its magnitude does not
  // fit in 32 signed bits.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(wide) : static_cast<std::uint64_t>(wide);
  const int digits = digit_count(magnitude);
  std::size_t length = 0;
  if (negative) out[length++] = '-';
  write_digits(out + length, magnitude, digits);
  return length + static_cast<std::size_t>(digits);
}

std::size_t format_fixed_12_6(char* out, float value) { return write_fixed(out, exact::decompose(value)); }

std::size_t format_fixed_12_6(char* out, double value) { return write_fixed(out, exact::decompose(value)); }

}  // namespace gridmorph
