// The arithmetic of the run: round to nearest, ties to even, every
// floating-point exception masked, and flush-to-zero with
// denormals-are-zero.
//
// Flush-to-zero is applied by the operations themselves rather than by a
// processor mode: only the few operations on the grid extents can meet a
// subnormal value, many processors (s390x, POWER, RISC-V) have no such mode,
// and the processors that do differ in where they detect a tiny result.
// Written out, the rule gives the same bits on every host.  The number
// conversions use integer arithmetic only and are not affected.
#pragma once

#include <bit>
#include <cstdint>

namespace gridmorph {

// Round to nearest, ties to even, with every exception masked (the
// defaults, made certain).
void set_run_arithmetic();

// A subnormal single-precision value becomes a zero of its sign; every
// other value stays as it is.
constexpr float flushed(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7f800000u) != 0) return value;
  return std::bit_cast<float>(bits & 0x80000000u);
}

// The single-precision difference a - b with subnormal operands and a
// subnormal result taken as zero.
constexpr float flushed_difference(float a, float b) { return flushed(flushed(a) - flushed(b)); }

}  // namespace gridmorph
