// Gathering a slab of neighbouring x positions into columns: the one piece
// of the value-line walk that uses the processor's vector instructions.
// Each processor family has its own file behind this header, chosen by the
// build; every one gives the same values.
//
// GRIDDATA holds the values as the plot file stores them (little-endian),
// so the gather also decodes them: on a big-endian host the byte swap rides
// along with the copy.
#pragma once

#include <cstdint>

#include "input/little_endian.hpp"

namespace gridmorph {

inline constexpr std::int64_t SLAB_WIDTH = 16;

// Copies GRIDDATA(i0 + b, j, k) for b < width and all k into
// target[b × column_stride + k], decoded; `source` points at (i0, j, 0) and
// `plane` is the distance between neighbouring z planes.
void gather_slab_row(const float* source, float* target, std::int64_t nz, std::int64_t plane,
                     std::int64_t column_stride, std::int64_t width);

// The same for the planes from `k` on, value by value: what a vector
// gather leaves over, and the whole gather where there is none.
inline void gather_slab_row_from(std::int64_t k, const float* source, float* target, std::int64_t nz,
                                 std::int64_t plane, std::int64_t column_stride, std::int64_t width) {
  for (; k < nz; ++k)
    for (std::int64_t b = 0; b < width; ++b) target[b * column_stride + k] = decoded_grid_value(source[k * plane + b]);
}

// The vector gathers' common walk: a full slab goes four planes at a time
// as 4 × 4 transposes, each row of four values read and each column of four
// written as one vector, by transpose(row, plane, column, column_stride);
// the rest value by value.
template <typename Transpose>
inline void gather_slab_row_in_blocks(const float* source, float* target, std::int64_t nz, std::int64_t plane,
                                      std::int64_t column_stride, std::int64_t width, Transpose transpose) {
  std::int64_t k = 0;
  for (; width == SLAB_WIDTH && k + 4 <= nz; k += 4)
    for (std::int64_t b = 0; b < SLAB_WIDTH; b += 4)
      transpose(source + k * plane + b, plane, target + b * column_stride + k, column_stride);
  gather_slab_row_from(k, source, target, nz, plane, column_stride, width);
}

}  // namespace gridmorph
