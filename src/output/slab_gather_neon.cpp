// The slab gather with NEON (every aarch64 processor): a full slab goes
// four planes at a time as 4 × 4 transposes, each row of four values read
// and each column of four written as one vector.
#include <arm_neon.h>
#include <bit>

#include "output/slab_gather.hpp"

namespace gridmorph {

static_assert(std::endian::native == std::endian::little, "the vectors copy the values without decoding them");

namespace {

float32x4_t pair_low(float32x4_t a, float32x4_t b) {
  return vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(b)));
}
float32x4_t pair_high(float32x4_t a, float32x4_t b) {
  return vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(b)));
}

}  // namespace

void gather_slab_row(const float* source, float* target, std::int64_t nz, std::int64_t plane,
                     std::int64_t column_stride, std::int64_t width) {
  std::int64_t k = 0;
  for (; width == SLAB_WIDTH && k + 4 <= nz; k += 4) {
    const float* row = source + k * plane;
    for (std::int64_t b = 0; b < SLAB_WIDTH; b += 4) {
      const float32x4_t r0 = vld1q_f32(row + b);
      const float32x4_t r1 = vld1q_f32(row + plane + b);
      const float32x4_t r2 = vld1q_f32(row + 2 * plane + b);
      const float32x4_t r3 = vld1q_f32(row + 3 * plane + b);
      // Pairs of rows interleaved, then pairs of pairs: the columns.
      const float32x4_t even01 = vtrn1q_f32(r0, r1), odd01 = vtrn2q_f32(r0, r1);
      const float32x4_t even23 = vtrn1q_f32(r2, r3), odd23 = vtrn2q_f32(r2, r3);
      float* column = target + b * column_stride + k;
      vst1q_f32(column, pair_low(even01, even23));
      vst1q_f32(column + column_stride, pair_low(odd01, odd23));
      vst1q_f32(column + 2 * column_stride, pair_high(even01, even23));
      vst1q_f32(column + 3 * column_stride, pair_high(odd01, odd23));
    }
  }
  gather_slab_row_from(k, source, target, nz, plane, column_stride, width);
}

}  // namespace gridmorph
