// The slab gather with SSE (every x86-64 processor): a full slab goes four
// planes at a time as 4 × 4 transposes, each row of four values read and
// each column of four written as one vector.
#include <bit>
#include <xmmintrin.h>

#include "output/slab_gather.hpp"

namespace gridmorph {

static_assert(std::endian::native == std::endian::little, "the vectors copy the values without decoding them");

void gather_slab_row(const float* source, float* target, std::int64_t nz, std::int64_t plane,
                     std::int64_t column_stride, std::int64_t width) {
  std::int64_t k = 0;
  for (; width == SLAB_WIDTH && k + 4 <= nz; k += 4) {
    const float* row = source + k * plane;
    for (std::int64_t b = 0; b < SLAB_WIDTH; b += 4) {
      __m128 r0 = _mm_loadu_ps(row + b);
      __m128 r1 = _mm_loadu_ps(row + plane + b);
      __m128 r2 = _mm_loadu_ps(row + 2 * plane + b);
      __m128 r3 = _mm_loadu_ps(row + 3 * plane + b);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      float* column = target + b * column_stride + k;
      _mm_storeu_ps(column, r0);
      _mm_storeu_ps(column + column_stride, r1);
      _mm_storeu_ps(column + 2 * column_stride, r2);
      _mm_storeu_ps(column + 3 * column_stride, r3);
    }
  }
  gather_slab_row_from(k, source, target, nz, plane, column_stride, width);
}

}  // namespace gridmorph
