// The slab gather with SSE (every x86-64 processor): 4 × 4 transposes.
#include <bit>
#include <cstdint>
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

// A block of 16 planes that starts on a cache line: each column's part is
// one line, written whole by four stores that go around the caches, so that
// the copy (as large as the grid) neither reads its lines before writing
// them nor pushes the grid out of the caches.  Each group of four positions
// writes its four columns' lines through before the next group.
void gather_grid_block(const float* source, float* block, std::int64_t nx, std::int64_t ny,
                       std::int64_t planes) noexcept {
  constexpr std::int64_t LINE_PLANES = 16;
  if (planes != LINE_PLANES || reinterpret_cast<std::uintptr_t>(block) % 64 != 0) {
    gather_grid_block_by_rows(source, block, nx, ny, planes);
    return;
  }
  const std::int64_t plane = nx * ny, column_stride = ny * LINE_PLANES, grouped = nx / 4 * 4;
  for (std::int64_t j = 0; j < ny; ++j) {
    const float* row = source + nx * j;
    float* columns = block + j * LINE_PLANES;
    for (std::int64_t b = 0; b < grouped; b += 4) {
      float* column = columns + b * column_stride;
      for (std::int64_t k = 0; k < LINE_PLANES; k += 4) {
        const float* at = row + k * plane + b;
        __m128 r0 = _mm_loadu_ps(at);
        __m128 r1 = _mm_loadu_ps(at + plane);
        __m128 r2 = _mm_loadu_ps(at + 2 * plane);
        __m128 r3 = _mm_loadu_ps(at + 3 * plane);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_stream_ps(column + k, r0);
        _mm_stream_ps(column + column_stride + k, r1);
        _mm_stream_ps(column + 2 * column_stride + k, r2);
        _mm_stream_ps(column + 3 * column_stride + k, r3);
      }
    }
    gather_values(row, columns, plane, column_stride, 0, LINE_PLANES, grouped, nx);
  }
  _mm_sfence();  // the streamed stores seen by every thread before the claim counts as gathered
}

}  // namespace gridmorph
