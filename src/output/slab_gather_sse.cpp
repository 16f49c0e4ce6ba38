// The slab gather with SSE (every x86-64 processor): 4 × 4 transposes.
#include <bit>
#include <xmmintrin.h>

#include "output/slab_gather.hpp"

namespace gridmorph {

// Gathers one slab row by giving gather_slab_row_in_blocks a kernel that loads four runs of four
// floats, transposes them in registers and stores each result as a column piece. Both strides
// count floats, not bytes.
static_assert(std::endian::native == std::endian::little, "the vectors copy the values without decoding them");

void gather_slab_row(const float* source, float* target, std::int64_t nz, std::int64_t plane,
                     std::int64_t column_stride, std::int64_t width) noexcept {
  gather_slab_row_in_blocks(source, target, nz, plane, column_stride, width,
                            [](const float* row, std::int64_t row_stride, float* column, std::int64_t stride) {
                              // Unaligned loads, since a row may start at any float; the aligned
                              // form faults off a 16-byte boundary.
                              __m128 r0 = _mm_loadu_ps(row);
                              __m128 r1 = _mm_loadu_ps(row + row_stride);
                              __m128 r2 = _mm_loadu_ps(row + 2 * row_stride);
                              __m128 r3 = _mm_loadu_ps(row + 3 * row_stride);
                              // The macro overwrites its arguments: afterwards r1 holds the second
                              // value of each row, in row order.
                              _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                              _mm_storeu_ps(column, r0);
                              _mm_storeu_ps(column + stride, r1);
                              _mm_storeu_ps(column + 2 * stride, r2);
                              _mm_storeu_ps(column + 3 * stride, r3);
                            });
}

}  // namespace gridmorph
