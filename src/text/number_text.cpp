#include "text/number_text.hpp"

#include <bit>
#include <cstring>

namespace gridmorph {
namespace {

__extension__ typedef unsigned __int128 u128;

// A finite nonzero value is m × 2^e exactly, m an integer below 2^53.
struct Decomposed {
  enum Kind { ZERO, FINITE, INFINITE, NOT_A_NUMBER } kind;
  bool negative;
  std::uint64_t m;
  int e;
};

Decomposed decompose(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xffu;
  const std::uint32_t fraction = bits & 0x7fffffu;
  if (biased == 0xffu) return {fraction != 0 ? Decomposed::NOT_A_NUMBER : Decomposed::INFINITE, negative, 0, 0};
  if (biased == 0 && fraction == 0) return {Decomposed::ZERO, negative, 0, 0};
  if (biased == 0) return {Decomposed::FINITE, negative, fraction, -149};
  return {Decomposed::FINITE, negative, fraction | 0x800000u, static_cast<int>(biased) - 150};
}

Decomposed decompose(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const std::uint64_t biased = (bits >> 52) & 0x7ffu;
  const std::uint64_t fraction = bits & 0xfffffffffffffu;
  if (biased == 0x7ffu) return {fraction != 0 ? Decomposed::NOT_A_NUMBER : Decomposed::INFINITE, negative, 0, 0};
  if (biased == 0 && fraction == 0) return {Decomposed::ZERO, negative, 0, 0};
  if (biased == 0) return {Decomposed::FINITE, negative, fraction, -1074};
  return {Decomposed::FINITE, negative, fraction | (std::uint64_t{1} << 52), static_cast<int>(biased) - 1075};
}

constexpr int POW5_MAX = 50;
constexpr int POW10_MAX = 38;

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

constexpr PowerTables POWERS = make_power_tables();

// floor(x × log10(2)) for |x| ≤ 1100, by a fixed-point approximation of log10(2).
constexpr int floor_log10_pow2(int x) { return (x * 1262611) >> 22; }

// The integer part of a scaled value and whether rounding to nearest (ties to
// even) raises it by one.
struct Scaled {
  u128 floor;
  bool round_up;
};

// Splits n / 2^shift, shift in 1..127.
Scaled shift_and_round(u128 n, int shift) {
  const u128 q = n >> shift;
  const u128 remainder = n & ((u128{1} << shift) - 1);
  const u128 half = u128{1} << (shift - 1);
  return {q, remainder > half || (remainder == half && (q & 1) != 0)};
}

// Splits n / d for d > 0.
Scaled divide_and_round(u128 n, u128 d) {
  const u128 q = n / d;
  const u128 twice_remainder = (n % d) * 2;
  return {q, twice_remainder > d || (twice_remainder == d && (q & 1) != 0)};
}

// m × 2^e × 10^s, exactly split into its integer part and the rounding step.
// The callers keep the result below 2^64 and every intermediate below 2^128.
Scaled scale_by_power_of_ten(std::uint64_t m, int e, int s) {
  if (s >= 0) {
    const u128 n = u128{m} * POWERS.pow5[s];  // m × 5^s; the 2^s joins 2^e
    const int shift = -(e + s);
    if (shift <= 0) return {n << -shift, false};
    if (shift >= 128) return {0, false};  // n < 2^127 here, so below one half
    return shift_and_round(n, shift);
  }
  const u128 divisor = POWERS.pow10[-s];
  if (e >= 0) return divide_and_round(u128{m} << e, divisor);
  return divide_and_round(m, divisor << -e);
}

void write_digits(char* out, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

int digit_count(std::uint64_t value) {
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

// Right-justifies text in a field of the given width.
std::size_t right_justify(char* out, std::size_t width, const char* text, std::size_t length) {
  std::memset(out, ' ', width - length);
  std::memcpy(out + (width - length), text, length);
  return width;
}

std::size_t write_special(char* out, std::size_t width, const Decomposed& d) {
  if (d.kind == Decomposed::NOT_A_NUMBER) return right_justify(out, width, "NaN", 3);
  if (d.negative) return right_justify(out, width, "-Infinity", 9);
  return right_justify(out, width, "Infinity", 8);
}

std::size_t write_fixed(char* out, const Decomposed& d) {
  if (d.kind == Decomposed::INFINITE || d.kind == Decomposed::NOT_A_NUMBER) return write_special(out, FIXED_WIDTH, d);
  std::uint64_t rounded = 0;  // |value| × 10^6, rounded to an integer
  if (d.kind == Decomposed::FINITE) {
    // A magnitude of 2^17 or more has at least six integer digits: no room.
    if (static_cast<int>(std::bit_width(d.m)) + d.e > 17) return right_justify(out, FIXED_WIDTH, "************", 12);
    const Scaled scaled = scale_by_power_of_ten(d.m, d.e, 6);
    rounded = static_cast<std::uint64_t>(scaled.floor) + (scaled.round_up ? 1 : 0);
  }
  // A negative value keeps its sign even when it rounds to zero; only a
  // zero itself (of either sign) is written without one.
  const bool sign = d.negative && d.kind == Decomposed::FINITE;
  const std::uint64_t integer_part = rounded / 1000000;
  const int integer_digits = digit_count(integer_part);
  const std::size_t length = (sign ? 1 : 0) + static_cast<std::size_t>(integer_digits) + 7;
  if (length > FIXED_WIDTH) return right_justify(out, FIXED_WIDTH, "************", 12);
  char* p = out + (FIXED_WIDTH - length);
  std::memset(out, ' ', FIXED_WIDTH - length);
  if (sign) *p++ = '-';
  write_digits(p, integer_part, integer_digits);
  p += integer_digits;
  *p++ = '.';
  write_digits(p, rounded % 1000000, 6);
  return FIXED_WIDTH;
}

}  // namespace

std::size_t format_integer(char* out, std::int32_t value) {
  const bool negative = value < 0;
  const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                                           : static_cast<std::uint64_t>(value);
  const int digits = digit_count(magnitude);
  std::size_t length = 0;
  if (negative) out[length++] = '-';
  write_digits(out + length, magnitude, digits);
  return length + static_cast<std::size_t>(digits);
}

std::size_t format_fixed_12_6(char* out, float value) { return write_fixed(out, decompose(value)); }

std::size_t format_fixed_12_6(char* out, double value) { return write_fixed(out, decompose(value)); }

std::size_t format_exponent_13_5(char* out, float value) {
  const Decomposed d = decompose(value);
  if (d.kind == Decomposed::INFINITE || d.kind == Decomposed::NOT_A_NUMBER) return write_special(out, EXPONENT_WIDTH, d);
  if (d.kind == Decomposed::ZERO) return right_justify(out, EXPONENT_WIDTH, "0.00000E+00", 11);

  // The value lies in [2^(L-1), 2^L), so its decimal exponent k (10^k ≤ value <
  // 10^(k+1)) is this estimate or one more; the scaled integer part tells which.
  int k = floor_log10_pow2(static_cast<int>(std::bit_width(d.m)) + d.e - 1);
  Scaled scaled = scale_by_power_of_ten(d.m, d.e, 4 - k);
  if (scaled.floor >= 100000) {
    ++k;
    scaled = scale_by_power_of_ten(d.m, d.e, 4 - k);
  }
  auto digits = static_cast<std::uint64_t>(scaled.floor) + (scaled.round_up ? 1 : 0);
  if (digits == 100000) {  // 9.999996 → 0.10000E+02: the carry makes a new digit
    digits = 10000;
    ++k;
  }
  // The text is 0.ddddd × 10^(k+1).  Single-precision exponents lie within
  // -44..+39, so the exponent always takes the letter and two digits.
  const int exponent = k + 1;
  const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  char* p = out;
  *p++ = ' ';
  *p++ = d.negative ? '-' : ' ';
  *p++ = '0';
  *p++ = '.';
  write_digits(p, digits, 5);
  p += 5;
  *p++ = 'E';
  *p++ = exponent < 0 ? '-' : '+';
  *p++ = static_cast<char>('0' + magnitude / 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  return EXPONENT_WIDTH;
}

}  // namespace gridmorph
