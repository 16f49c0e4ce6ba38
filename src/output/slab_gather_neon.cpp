// The slab gather with NEON (every aarch64 processor): 4 × 4 transposes.
#include <arm_neon.h>
#include <bit>

#include "output/slab_gather.hpp"

namespace gridmorph {

static_assert(std::endian::native == std::endian::little, "the vectors copy the values without decoding them");

namespace {

// Takes the low halves as 64-bit units, so each pair of floats moves together: (a0, a1, b0, b1).
float32x4_t pair_low(float32x4_t a, float32x4_t b) {
  return vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(b)));
}
// The high halves likewise: (a2, a3, b2, b3).
float32x4_t pair_high(float32x4_t a, float32x4_t b) {
  return vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(b)));
}

}  // namespace

void gather_slab_row(const float* source, float* target, std::int64_t nz, std::int64_t plane,
                     std::int64_t column_stride, std::int64_t width) noexcept {
  gather_slab_row_in_blocks(source, target, nz, plane, column_stride, width,
                            [](const float* row, std::int64_t row_stride, float* column, std::int64_t stride) {
                              // Each load takes x positions b to b + 3 of one plane; row_stride is
                              // the step to the next z plane.
                              const float32x4_t r0 = vld1q_f32(row);
                              const float32x4_t r1 = vld1q_f32(row + row_stride);
                              const float32x4_t r2 = vld1q_f32(row + 2 * row_stride);
                              const float32x4_t r3 = vld1q_f32(row + 3 * row_stride);
                              // Pairs of rows interleaved, then pairs of pairs: the columns.
                              const float32x4_t even01 = vtrn1q_f32(r0, r1), odd01 = vtrn2q_f32(r0, r1);
                              // even23 holds r2[0], r3[0], r2[2], r3[2], and odd23 holds r2[1],
                              // r3[1], r2[3], r3[3].
                              const float32x4_t even23 = vtrn1q_f32(r2, r3), odd23 = vtrn2q_f32(r2, r3);
                              // Low halves give positions 0 and 1, high halves 2 and 3: this first
                              // store is r0[0], r1[0], r2[0], r3[0], four successive z values of
                              // one column.
                              vst1q_f32(column, pair_low(even01, even23));
                              vst1q_f32(column + stride, pair_low(odd01, odd23));
                              vst1q_f32(column + 2 * stride, pair_high(even01, even23));
                              vst1q_f32(column + 3 * stride, pair_high(odd01, odd23));
                            });
}

void gather_grid_block(const float* source, float* block, std::int64_t nx, std::int64_t ny,
                       std::int64_t planes) noexcept {
  // Here nx is the width and may exceed SLAB_WIDTH_MAX; the block walk then takes its group count
  // at run time.
  gather_grid_block_by_rows(source, block, nx, ny, planes);
}

}  // namespace gridmorph
