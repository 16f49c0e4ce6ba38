/*
 * Pins down, bit for bit, the conversion of an extent from ångström to bohr and a float
 * subtraction, both of which replace subnormals by a zero of the same sign.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "base/fp_environment.hpp"
#include "output/cube_writer.hpp"

namespace {

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

constexpr float SMALLEST_NORMAL = std::numeric_limits<float>::min();
const float inf = std::numeric_limits<float>::infinity();

// The same bits on every host, with or without a flush-to-zero mode in the
// processor: compared as bit patterns, so that a zero's sign counts.
TEST(RunArithmetic, ExtentConversionFlushesSubnormals) {
  // The product is formed in double and rounded to float once, and the inputs are flushed before
  // it: the largest subnormal times 1.89 would be a normal number, yet 0 is expected. 3e38 becomes
  // about 5.7e38, past the largest float, hence infinity.
  const struct {
    const char* hazard;
    float extent;
    std::uint32_t bohr;
  } cases[] = {
      {"-1 Å, rounded once from the double product", -1.0f, bits(-1.8897261619567871f)},
      {"a single-precision product would differ in the last bit", 26.228008270263672f, bits(49.563751220703125f)},
      {"smallest subnormal counts as zero", from_bits(1), 0},
      {"negative subnormal keeps its sign", from_bits(0x80000001u), 0x80000000u},
      {"largest subnormal counts as zero", from_bits(0x007fffffu), 0},
      {"smallest normal is converted", SMALLEST_NORMAL, bits(static_cast<float>(SMALLEST_NORMAL * 1.8897261339212517))},
      {"beyond the range becomes infinite", 3e38f, bits(inf)},
      {"negative zero stays", -0.0f, 0x80000000u},
  };
  for (const auto& c : cases) EXPECT_EQ(bits(gridmorph::angstrom_to_bohr(c.extent)), c.bohr) << c.hazard;
}

TEST(RunArithmetic, DifferenceFlushesOperandsAndResult) {
  // Operands must be flushed before subtracting, not just the result. The smallest normal less the
  // smallest subnormal is itself subnormal, so flushing the result alone would give 0 instead of
  // the smallest normal. In the first row 1.5 - 1.25 leaves a quarter of the smallest normal,
  // which becomes zero.
  const struct {
    const char* hazard;
    float a, b;
    std::uint32_t difference;
  } cases[] = {
      {"subnormal result becomes zero", 1.5f * SMALLEST_NORMAL, 1.25f * SMALLEST_NORMAL, 0},
      {"negative subnormal result becomes negative zero", 1.25f * SMALLEST_NORMAL, 1.5f * SMALLEST_NORMAL,
       0x80000000u},
      {"subnormal operand counts as zero", SMALLEST_NORMAL, from_bits(1), bits(SMALLEST_NORMAL)},
      {"two subnormal operands", from_bits(0x80000003u), from_bits(2), 0x80000000u},
      {"negative zero minus zero", -0.0f, 0.0f, 0x80000000u},
      {"ordinary values", 3.5f, -1.25f, bits(4.75f)},
  };
  for (const auto& c : cases) EXPECT_EQ(bits(gridmorph::flushed_difference(c.a, c.b)), c.difference) << c.hazard;
  // A NaN's sign bit differs between processors and is never written.
  EXPECT_TRUE(std::isnan(gridmorph::flushed_difference(inf, inf)));
}

}  // namespace
