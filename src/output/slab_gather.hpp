// Gathering a slab of neighbouring x positions into columns: the one piece
// of the value-line walk that uses the processor's vector instructions.
// Each processor family has its own file behind this header, chosen by the
// build; every one gives the same values.
//
// GRIDDATA holds the values as the plot file stores them (little-endian),
// so the gather also decodes them: on a big-endian host the byte swap rides
// along with the copy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "base/little_endian.hpp"

namespace gridmorph {

// The most x positions a slab takes: one cache line of each row.  (Wider
// slabs visit each page of a wide grid less often, but measured slower at
// 512^3 and 1024^3: see docs/performance.md.)
inline constexpr std::int64_t SLAB_WIDTH_MAX = 16;

// Copies GRIDDATA(i0 + b, j, k) for b < width and all k into
// target[b × column_stride + k], decoded; `source` points at (i0, j, 0) and
// `plane` is the distance between neighbouring z planes.
void gather_slab_row(const float* source, float* target, std::int64_t nz, std::int64_t plane,
                     std::int64_t column_stride, std::int64_t width) noexcept;

// The same for planes k0 to k1 - 1 and x positions b0 to b1 - 1, value by
// value: what a vector gather leaves over, and the whole gather where there
// is none.
inline void gather_values(const float* source, float* target, std::int64_t plane, std::int64_t column_stride,
                          std::int64_t k0, std::int64_t k1, std::int64_t b0, std::int64_t b1) noexcept {
  for (std::int64_t k = k0; k < k1; ++k)
    for (std::int64_t b = b0; b < b1; ++b) target[b * column_stride + k] = decoded_grid_value(source[k * plane + b]);
}

// The vector gathers' common walk: four planes at a time as 4 × 4
// transposes of each group of four x positions, each row of four values read
// and each column of four written as one vector, by
// transpose(row, plane, column, column_stride); the x positions past the
// last group of four and the planes past the last four value by value.
template <typename Transpose>
inline void gather_slab_row_in_blocks(const float* source, float* target, std::int64_t nz, std::int64_t plane,
                                      std::int64_t column_stride, std::int64_t width, Transpose transpose) noexcept {
  const std::int64_t grouped = width / 4 * 4;
  const std::int64_t planes_in_fours = nz / 4 * 4;
  // A full slab's groups as a count the compiler knows, so that it unrolls them.
  const auto transposes = [&](auto groups) {
    for (std::int64_t k = 0; k < planes_in_fours; k += 4)
      for (std::int64_t b = 0; b < groups; b += 4)
        transpose(source + k * plane + b, plane, target + b * column_stride + k, column_stride);
  };
  if (grouped == SLAB_WIDTH_MAX)
    transposes(std::integral_constant<std::int64_t, SLAB_WIDTH_MAX>{});
  else
    transposes(grouped);
  gather_values(source, target, plane, column_stride, 0, planes_in_fours, grouped, width);
  gather_values(source, target, plane, column_stride, planes_in_fours, nz, 0, width);
}

// Planes gathered at a time by a narrow slab.
inline constexpr std::int64_t BLOCK_PLANES = 16;

// Copies GRIDDATA(i0 + b, j, k) for b < width, first_row <= j < end_row and
// all k into slab[(b × ny + j) × nz + k], decoded; `source` points at
// (i0, 0, 0).  A full slab takes each row's cache line whole, and goes row
// by row through all planes, writing each column in one long run.  A
// narrower slab (a grid too large for a full one, with few x positions)
// takes part of each line, and goes a block of planes at a time, row after
// row within it: a plane's rows then come one after another, as the grid
// stores them, and the processor fetches them ahead, where a plane apart at
// every step it cannot.  (Blocks made a full slab slower, and fetching the
// rows ahead in software made the gather slower: docs/performance.md has the
// figures.)
inline void gather_slab_rows(const float* source, float* slab, std::int64_t nx, std::int64_t ny, std::int64_t nz,
                             std::int64_t width, std::int64_t first_row, std::int64_t end_row) noexcept {
  const std::int64_t plane = nx * ny;
  const std::int64_t block_planes = width < SLAB_WIDTH_MAX ? BLOCK_PLANES : nz;
  for (std::int64_t k0 = 0; k0 < nz; k0 += block_planes) {
    const std::int64_t planes = std::min(block_planes, nz - k0);
    const float* block = source + k0 * plane;
    for (std::int64_t j = first_row; j < end_row; ++j)
      gather_slab_row(block + nx * j, slab + j * nz + k0, planes, plane, ny * nz, width);
  }
}

// Copies GRIDDATA(i, j, k) for all i and j and k0 <= k < k0 + planes into
// block[(i × ny + j) × planes + k - k0], decoded; `source` points at
// (0, 0, k0).  The planes lie one after the other in the grid, so the copy
// reads one run of memory, each cache line once, and writes each column's
// part in one run (a cache line for 16 planes).  Each processor family's
// file gives it (its own stores, or the common walk below).
void gather_grid_block(const float* source, float* block, std::int64_t nx, std::int64_t ny,
                       std::int64_t planes) noexcept;

// The common walk: row by row, each row's positions as one slab's.
inline void gather_grid_block_by_rows(const float* source, float* block, std::int64_t nx, std::int64_t ny,
                                      std::int64_t planes) noexcept {
  for (std::int64_t j = 0; j < ny; ++j)
    gather_slab_row(source + nx * j, block + j * planes, planes, nx * ny, ny * planes, nx);
}

}  // namespace gridmorph
