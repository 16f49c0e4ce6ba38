#include "text/exponent_field.hpp"

#include <bit>
#include <cstring>

#include "text/decimal_powers.hpp"
#include "text/exact_decimal.hpp"

namespace gridmorph {
namespace {

using decimal::FAST_BIASED_END;
using decimal::floor_log10_pow2;
using decimal::u128;
using exact::Decomposed;

// For one decimal exponent k within a binade: the binade's scaling to five
// digits with 64 fraction bits, so that the product's high word is the
// digits' integer part and its low word the fraction.  The texts are the
// exponent field for 0.ddddd × 10^(k+1) and, should rounding carry into a
// sixth digit, for 10^(k+2).
struct Scaling {
  std::uint64_t multiplier;
  std::uint32_t exponent;
  std::uint32_t next_exponent;
};

// A binade of the fast path: its values' scalings in the decade of its
// smallest value, 10^k (lower), and in the next (upper).
struct FastBinade {
  Scaling lower;
  Scaling upper;
};

struct FastBinadeTable {
  FastBinade entries[FAST_BIASED_END];
};

constexpr Scaling scaling_to_decade(int biased, int k) {
  const decimal::BinadeScaling scaling = decimal::binade_scaling(biased, k, 64);
  return {static_cast<std::uint64_t>(scaling.multiplier), exponent_text(k + 1), exponent_text(k + 2)};
}

constexpr FastBinadeTable make_fast_binade_table() {
  FastBinadeTable table{};
  for (int biased = 1; biased < static_cast<int>(FAST_BIASED_END); ++biased) {
    const int k = decimal::binade_decimal_exponent(biased);
    table.entries[biased].lower = scaling_to_decade(biased, k);
    // No value of the fast path reaches 10^5: the binade of 10^4 has no upper decade.
    if (k + 1 <= 4) table.entries[biased].upper = scaling_to_decade(biased, k + 1);
  }
  return table;
}

constexpr FastBinadeTable FAST_BINADES = make_fast_binade_table();

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The five significant digits, rounded (10000..100000), and the decimal
// exponent k of a finite nonzero value, which is then 0.ddddd × 10^(k+1).
struct Significant {
  std::uint32_t digits;
  int k;
};

// Any value: the estimate of k from the binary exponent, corrected by a
// sixth integer digit when there is one.
[[gnu::noinline]] Significant significant_digits(const Decomposed& d) {
  int k = floor_log10_pow2(static_cast<int>(std::bit_width(d.m)) + d.e - 1);
  exact::Scaled scaled = exact::scale_by_power_of_ten(d.m, d.e, 4 - k);
  if (scaled.floor > decimal::FIVE_DIGITS_MAX) {
    scaled = exact::drop_digit(scaled);
    ++k;
  }
  return {static_cast<std::uint32_t>(exact::rounded(scaled)), k};
}

// The two characters of 00..99 as a little-endian 16-bit word, whatever
// the host's byte order.
std::uint64_t pair_at(std::uint32_t two_digits) {
  const char* pair = DIGIT_PAIRS + 2 * two_digits;
  return std::uint64_t{static_cast<unsigned char>(pair[0])} | std::uint64_t{static_cast<unsigned char>(pair[1])} << 8;
}

void store_little_endian(char* out, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, 8);
}

// The field of a value rounded to five digits in its decade, 10000 to
// 100000: rounding up from 99999.5 carries into a sixth digit, and the
// value is then 0.10000 of the next decade (9.999996 → 0.10000E+02).  The
// texts are the exponent fields of the decade and of the next.
//
// "  0.ddddd" and "E+xx" go out as two overlapping 8-byte stores of words
// built in registers: byte-wise stores read back as one word would stall the
// store buffer, and this is the innermost loop of the program.
void store_exponent_field(char* out, std::uint32_t sign_bit, std::uint32_t rounded, std::uint32_t exponent,
                          std::uint32_t next_exponent) {
  const bool carried = rounded > decimal::FIVE_DIGITS_MAX;
  const std::uint32_t digits = carried ? 10000 : rounded;
  if (carried) exponent = next_exponent;
  // The digits by fixed-point multiplication (FIRST_DIGIT_SCALE), two at a
  // time after the first.
  std::uint64_t t = std::uint64_t{digits} * FIRST_DIGIT_SCALE;
  const std::uint64_t d0 = '0' + (t >> 32);
  t = (t & 0xffffffffu) * 100;
  const std::uint64_t pair12 = pair_at(static_cast<std::uint32_t>(t >> 32));
  t = (t & 0xffffffffu) * 100;
  const std::uint64_t pair34 = pair_at(static_cast<std::uint32_t>(t >> 32));
  const std::uint64_t sign = ' ' + ('-' - ' ') * std::uint64_t{sign_bit};
  const std::uint64_t head = ' ' | sign << 8 | std::uint64_t{'0'} << 16 | std::uint64_t{'.'} << 24 | d0 << 32 |
                             pair12 << 40 | (pair34 & 0xff) << 56;
  const std::uint64_t tail = pair12 | pair34 << 16 | std::uint64_t{exponent} << 32;
  store_little_endian(out, head);
  store_little_endian(out + 5, tail);
}

}  // namespace

// Out of line, to keep the hot loops of the fast paths small.
[[gnu::noinline]] void write_exponent_field_exactly(char* out, float value) {
  const Decomposed d = exact::decompose(value);
  if (d.kind == Decomposed::INFINITE || d.kind == Decomposed::NOT_A_NUMBER) {
    exact::write_special(out, EXPONENT_WIDTH, d);
    return;
  }
  if (d.kind == Decomposed::ZERO) {
    exact::right_justify(out, EXPONENT_WIDTH, "0.00000E+00", 11);
    return;
  }
  const Significant sig = significant_digits(d);
  // Single-precision exponents lie within -44..+39: always the letter and two digits.
  store_exponent_field(out, d.negative ? 1 : 0, sig.digits, exponent_text(sig.k + 1), exponent_text(sig.k + 2));
}

namespace {

// The common case, a normal value below 10^5, from one 64 × 64-bit product,
// rounded half to even as it stands.  Where a tie at the fifth digit can
// occur the multiplier is exact, and so is the product.  Elsewhere the
// product falls short of the true value by less than m < 2^24 units of
// 2^-64, which could change the rounding only if its fraction lay that
// close below one half, or at it: over every normal value of the fast range
// the nearest lies 2^34.7 units below (the full sweep of
// verify_number_text compares every pattern with the exact path).
inline void write_exponent_field(char* out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biased = (bits >> 23) & 0xffu;
  if (biased - 1 >= FAST_BIASED_END - 1) return write_exponent_field_exactly(out, value);
  const FastBinade& binade = FAST_BINADES.entries[biased];
  const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
  // The decade, as the lanes choose it: scaled for the lower one, a value of
  // the upper one has six integer digits.  (Short by a hair, a value of
  // exactly 10^(k+1) keeps five, 99999.99..., and rounding carries it into
  // the upper decade all the same.)
  const auto lower_digits = static_cast<std::uint32_t>((u128{m} * binade.lower.multiplier) >> 64);
  const Scaling& scaling = lower_digits > decimal::FIVE_DIGITS_MAX ? binade.upper : binade.lower;
  const u128 product = u128{m} * scaling.multiplier;
  const auto q = static_cast<std::uint32_t>(product >> 64);
  const auto fraction = static_cast<std::uint64_t>(product);
  constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
  // A data-dependent coin toss: computed without a branch, which would be
  // mispredicted half of the time.
  const std::uint32_t up =
      static_cast<std::uint32_t>(fraction > HALF) | (static_cast<std::uint32_t>(fraction == HALF) & q);
  store_exponent_field(out, bits >> 31, q + (up & 1u), scaling.exponent, scaling.next_exponent);
}

}  // namespace

std::size_t format_exponent_13_5(char* out, float value) {
  write_exponent_field(out, value);
  return EXPONENT_WIDTH;
}

std::size_t format_exponent_fields(char* out, const float* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) write_exponent_field(out + i * EXPONENT_WIDTH, values[i]);
  return count * EXPONENT_WIDTH;
}

}  // namespace gridmorph
