/*
 * Checks number text in two ways: tables pair chosen values with the exact characters expected,
 * and sweeps compare large samples with the reference text from the oracle namespace. Both go
 * through small wrappers that run a formatter on a stack buffer and return a string, so every
 * comparison is between plain strings. A sweep counts its mismatches, prints the first ten at most
 * and fails on the total at the end, which keeps the output readable when a whole range is wrong.
 */
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "printf_oracle.hpp"
#include "text/exponent_field.hpp"
#include "text/fixed_field.hpp"

namespace {

using gridmorph::format_exponent_13_5;
using gridmorph::format_fixed_12_6;
using gridmorph::format_integer;

// The string is built from an explicit length because the buffer has no room for a terminator. A
// wrong returned length is reported, but the test still goes on with 13 characters.
std::string exponent(float v) {
  char out[13];
  EXPECT_EQ(format_exponent_13_5(out, v), 13u);
  return std::string(out, 13);
}
std::string fixed(float v) {
  char out[12];
  EXPECT_EQ(format_fixed_12_6(out, v), 12u);
  return std::string(out, 12);
}
// An overload of its own keeps a double at full precision: 123.456 gives 123.456000 here, while
// the nearest float gives 123.456001.
std::string fixed(double v) {
  char out[12];
  EXPECT_EQ(format_fixed_12_6(out, v), 12u);
  return std::string(out, 12);
}
// The longest 32-bit value, -2147483648, takes exactly these 11 characters. The returned length
// sets the string's size, so padding or a missing digit would show in the comparison.
std::string integer(std::int32_t v) {
  char out[11];
  return std::string(out, format_integer(out, v));
}
float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The hazard text is printed only when its row fails, to tell which rule broke.
struct FloatCase {
  const char* hazard;
  float value;
  const char* text;
};

// Ties need values that binary holds exactly. 0.00390625 is 2^-8, so its digits 390625 end in a
// true half and round to the even 39062; 123455 likewise gives 12346, since 12345 is odd.
TEST(ExponentField, Table) {
  const FloatCase cases[] = {
      {"one", 1.0f, "  0.10000E+01"},
      {"minus one keeps one leading blank", -1.0f, " -0.10000E+01"},
      {"rounds to five digits", 123.456f, "  0.12346E+03"},
      {"half", 0.5f, "  0.50000E+00"},
      {"tie goes to even digit", 0.00390625f, "  0.39062E-02"},
      {"carry into a new digit raises the exponent", 9.999996f, "  0.10000E+02"},
      {"zero", 0.0f, "  0.00000E+00"},
      {"negative zero has no sign", -0.0f, "  0.00000E+00"},
      {"smallest subnormal", from_bits(1), "  0.14013E-44"},
      {"subnormal nearest 1e-40", 1e-40f, "  0.99999E-40"},
      {"largest finite", std::numeric_limits<float>::max(), "  0.34028E+39"},
      {"most negative finite", -std::numeric_limits<float>::max(), " -0.34028E+39"},
      {"smallest normal", std::numeric_limits<float>::min(), "  0.11755E-37"},
      {"exact power of ten", 1000.0f, "  0.10000E+04"},
      {"just below a power of ten", std::nextafter(1000.0f, 0.0f), "  0.10000E+04"},
      {"large integer tie to even", 123455.0f, "  0.12346E+06"},
      {"large integer tie stays even", 123445.0f, "  0.12344E+06"},
      {"infinity", std::numeric_limits<float>::infinity(), "     Infinity"},
      {"negative infinity", -std::numeric_limits<float>::infinity(), "    -Infinity"},
      {"quiet NaN", std::numeric_limits<float>::quiet_NaN(), "          NaN"},
      {"negative NaN", from_bits(0xffc00000u), "          NaN"},
      {"signalling NaN", from_bits(0x7f800001u), "          NaN"},
  };
  for (const FloatCase& c : cases) EXPECT_EQ(exponent(c.value), c.text) << c.hazard;
}

// Five integer digits, the point and six decimals fill all 12 columns, and a minus sign costs one
// integer digit. That is why 99999.5 fits while -10000 turns into asterisks.
TEST(FixedField, SinglePrecisionTable) {
  const FloatCase cases[] = {
      {"one", 1.0f, "    1.000000"},
      {"half", 0.5f, "    0.500000"},
      {"minus one", -1.0f, "   -1.000000"},
      {"exact single value, not the decimal", 123.456f, "  123.456001"},
      {"carry into a new integer digit", 9.9999996f, "   10.000000"},
      {"tie to even, down", 0.0078125f, "    0.007812"},
      {"tie to even, up", 0.0234375f, "    0.023438"},
      {"widest positive that fits", 99999.5f, "99999.500000"},
      {"field overflow", 100000.0f, "************"},
      {"widest negative that fits", -9999.999f, "-9999.999023"},
      {"negative overflow", -10000.0f, "************"},
      {"largest finite overflows", std::numeric_limits<float>::max(), "************"},
      {"negative zero has no sign", -0.0f, "    0.000000"},
      {"negative rounding to zero keeps its sign", -0.0000004f, "   -0.000000"},
      {"negative rounding away from zero", -5.1e-7f, "   -0.000001"},
      {"subnormal", from_bits(1), "    0.000000"},
      {"negative subnormal", from_bits(0x80000001u), "   -0.000000"},
      {"infinity", std::numeric_limits<float>::infinity(), "    Infinity"},
      {"negative infinity", -std::numeric_limits<float>::infinity(), "   -Infinity"},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), "         NaN"},
  };
  for (const FloatCase& c : cases) EXPECT_EQ(fixed(c.value), c.text) << c.hazard;
}

// The overflow decision must follow rounding: 99999.9999996 is below 100000 but rounds to
// 100000.000000, which has 13 characters.
TEST(FixedField, DoublePrecisionTable) {
  const struct {
    const char* hazard;
    double value;
    const char* text;
  } cases[] = {
      {"decimal value nearest 123.456", 123.456, "  123.456000"},
      {"a step of the worked example", 3.7794522380828857, "    3.779452"},
      {"largest text that fits", 99999.999999, "99999.999999"},
      {"rounds down just inside the field", 99999.9999994, "99999.999999"},
      {"rounds up out of the field", 99999.9999996, "************"},
      {"most negative text that fits", -9999.999999, "-9999.999999"},
      {"negative rounds out of the field", -9999.9999996, "************"},
      {"decimal 5e-7 lies just below the half unit", 0.0000005, "    0.000000"},
      {"decimal 1.5e-6 lies just above the half unit", 0.0000015, "    0.000002"},
      {"exact tie goes to even, down", 0.0078125, "    0.007812"},
      {"exact tie goes to even, up", 0.0234375, "    0.023438"},
      {"negative zero", -0.0, "    0.000000"},
      {"smallest subnormal", std::bit_cast<double>(std::uint64_t{1}), "    0.000000"},
      {"negative smallest subnormal", -std::bit_cast<double>(std::uint64_t{1}), "   -0.000000"},
      {"huge", 1e300, "************"},
      {"infinity", std::numeric_limits<double>::infinity(), "    Infinity"},
      {"negative infinity", -std::numeric_limits<double>::infinity(), "   -Infinity"},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), "         NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value), c.text) << c.hazard;
}

TEST(IntegerField, MinimalWidth) {
  EXPECT_EQ(integer(6), "6");
  EXPECT_EQ(integer(-1), "-1");
  EXPECT_EQ(integer(0), "0");
  EXPECT_EQ(integer(2147483647), "2147483647");
  // Written as a subtraction because 2147483648 does not fit in an int, so it cannot be negated as
  // an int literal.
  EXPECT_EQ(integer(-2147483647 - 1), "-2147483648");
}

// Patterns where the conversions are most fragile: both sides of every power
// of ten and of the fixed field's limits, a few units in the last place wide.
std::vector<std::uint32_t> boundary_patterns() {
  std::vector<std::uint32_t> patterns;
  // The centres are positive, so their sign bit is clear and the OR below yields each neighbour
  // with both signs.
  auto around = [&](float centre) {
    const auto bits = std::bit_cast<std::uint32_t>(centre);
    for (std::uint32_t d = 0; d <= 4; ++d) {
      for (std::uint32_t sign : {0u, 0x80000000u}) {
        patterns.push_back((bits + d) | sign);
        // Without this guard the subtraction would wrap near zero: 1e-45 has bit pattern 1, so
        // stepping down by 2 would land on 0xffffffff.
        if (bits >= d) patterns.push_back((bits - d) | sign);
      }
    }
  };
  // These are the ends of the float range: 1e-46 would read as zero and 1e39 as infinity. Parsing
  // decimal text avoids the drift of repeated multiplication.
  for (int p = -45; p <= 38; ++p) around(std::strtof(("1e" + std::to_string(p)).c_str(), nullptr));
  for (float limit : {99999.999999f, 9999.999999f, 0.0000005f, 131072.0f, 100000.0f, 10000.0f}) around(limit);
  for (std::uint32_t small = 0; small < 64; ++small) patterns.push_back(small);  // subnormals
  return patterns;
}

TEST(NumberTextAgainstOracle, SampleOfAllSinglePrecisionPatterns) {
  std::uint64_t mismatches = 0;
  auto check = [&](std::uint32_t bits) {
    const float v = from_bits(bits);
    // The count rises only on a difference, because && stops before the increment when the texts
    // agree. Reordering the two conditions would count every pattern.
    if (exponent(v) != oracle::exponent_13_5(v) && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "exponent 0x" << bits << ": " << exponent(v) << " vs " << oracle::exponent_13_5(v);
    if (fixed(v) != oracle::fixed_12_6(v) && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "fixed 0x" << bits << ": " << fixed(v) << " vs " << oracle::fixed_12_6(v);
  };
  // The counter has 64 bits because a 32-bit one would wrap before reaching 2^32 and never end the
  // loop. The odd step lets the low bits run through all their values, over about 17 million
  // patterns.
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 251) check(static_cast<std::uint32_t>(bits));
  for (std::uint32_t bits : boundary_patterns()) check(bits);
  EXPECT_EQ(mismatches, 0u);
}

TEST(NumberTextAgainstOracle, DoublePrecisionFixedRandomAndBoundaries) {
  // A fixed seed repeats the same generator sequence on each run, so a failure can be reproduced.
  std::mt19937_64 random(20261213);
  // These are powers of ten: 10^-8 rounds to zero in six decimals, and 10^5.5, about 316228, is
  // past the widest value that fits.
  std::uniform_real_distribution<double> magnitude(-8.0, 5.5);
  std::uint64_t mismatches = 0;
  auto check = [&](double v) {
    if (fixed(v) != oracle::fixed_12_6(v) && ++mismatches <= 10)
      ADD_FAILURE() << std::hexfloat << v << ": " << fixed(v) << " vs " << oracle::fixed_12_6(v);
  };
  for (int n = 0; n < 3000000; ++n) {
    const double v = std::pow(10.0, magnitude(random));  // log-uniform over the field's range
    check(n % 2 ? -v : v);
  }
  for (int n = 0; n < 2000000; ++n) check(std::bit_cast<double>(random()));  // every exponent and specials
  // Decimal ties and their neighbours: k / 2 × 10^-6 lies exactly halfway only
  // when it is a binary fraction, which these odd multiples of 2^-k often are.
  for (int k = 1; k <= 40; ++k) {
    // Even m would mostly repeat values, as 2/8 is 1/4. The exact ties come from k = 7: 10^6 is
    // 2^6 × 15625, so m / 2^7 is m × 15625 / 2 units of the last decimal, always a whole number
    // and a half for odd m.
    for (std::int64_t m = 1; m < 4000; m += 2) {
      const double tie = std::ldexp(static_cast<double>(m), -k);
      for (double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e9)}) {
        check(v);
        check(-v);
      }
    }
  }
  // Each limit is followed by the seven doubles above it. Around 99999.9999995, and 9999.9999995
  // when negated, rounding starts to need a 13th character. The counter d is a double only because
  // it shares its declaration with v.
  for (double limit : {99999.999999, 99999.9999995, 9999.999999, 9999.9999995, 0.0000005, 131072.0})
    for (double v = limit, d = 0; d < 8; ++d, v = std::nextafter(v, 1e9)) {
      check(v);
      check(-v);
    }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
