// The walk over GRIDDATA in the order of the value lines: z fastest, then y,
// then x, while the grid is stored x fastest.
//
// A naive walk strides through memory by NX(1) × NX(2) values per step and
// takes a cache miss for every value.  Instead, a slab of up to 16
// neighbouring x positions is gathered at a time: each cache line read from
// the grid then serves up to 16 columns.  The slabs in memory take at most
// a twentieth of the grid and SLAB_BYTES more, so memory stays one copy of
// the grid plus 5% and a fixed amount.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/little_endian.hpp"
#include "base/processors.hpp"
#include "output/slab_gather.hpp"
#include "output/slab_sequence.hpp"
#include "text/field_formats.hpp"

namespace gridmorph {

inline constexpr std::int64_t SLAB_BYTES = std::int64_t{48} << 20;
inline constexpr std::int64_t SLAB_SHARE_OF_GRID = 20;  // and a twentieth of the grid
// Values formed at a time: a column piece when no slab is used, and the
// most values put into one reservation of the output buffer.  A multiple
// of six, so that no value line straddles two pieces.
inline constexpr std::int64_t PIECE_VALUES = std::int64_t{VALUES_PER_RECORD} * 1024;

// The x positions a slab takes for a grid of this shape when `slabs` of
// them are in memory at once; 1 means none (the walk then goes column by
// column).
constexpr std::int64_t slab_width(std::int64_t nx, std::int64_t ny, std::int64_t nz, std::int64_t slabs = 1) {
  const std::int64_t limit = (nx * ny * nz * 4 / SLAB_SHARE_OF_GRID + SLAB_BYTES) / slabs;
  return std::max<std::int64_t>(1, std::min({SLAB_WIDTH_MAX, nx, limit / (ny * nz * 4)}));
}

// The smallest grid (in values) whose text a helper writes out behind the
// formatting (128^3).  On smaller grids that a helper works on, every write
// stays on the forming thread: there the tests of the slab helper's
// recovery from a file cut under it time the cut by those writes
// (e2e/plot_file_cut_test.cpp).  docs/performance.md gives what writing
// behind would save there.
inline constexpr std::int64_t WRITTEN_BEHIND_GRID_VALUES = std::int64_t{1} << 21;

// The walk for a grid of this shape, `helped` or not by a second thread
// (run_uses_helper decides), its text going where writing it out `takes
// time` (out_takes_writing_behind).  A helper gathers the slabs ahead where
// two full slabs fit and there is a second slab to gather (a narrower slab
// costs the gather more than the helper saves), and shares their gather
// where not; on a large grid whose text takes time, it writes the text out
// as well.
constexpr WalkPlan walk_plan(std::int64_t nx, std::int64_t ny, std::int64_t nz, bool helped,
                             bool writing_takes_time = false) {
  const std::int64_t width = slab_width(nx, ny, nz);
  if (width == 1 || !helped) return {width, SlabHelper::NONE};
  const bool writes_behind = writing_takes_time && nx * ny * nz >= WRITTEN_BEHIND_GRID_VALUES;
  if (nx > width && slab_width(nx, ny, nz, 2) == width) return {width, SlabHelper::GATHERS_AHEAD, writes_behind};
  return {width, SlabHelper::SHARES_GATHER, writes_behind};
}

// Calls visit(values, length, count) for runs of `count` columns (i, j) in
// output order, stored one after the other, each with its nz values in
// order and decoded from the grid's little-endian storage; a long column
// may instead come in several pieces (count 1), each starting at a multiple
// of six within its column.  The plan may be given (a width of 1 to
// SLAB_WIDTH_MAX); otherwise walk_plan chooses it, with a helper writing
// behind only where the visit's text goes to standard output and writing
// it there `takes_time`.
template <typename Visit>
void walk_columns(const float* grid, std::int64_t nx, std::int64_t ny, std::int64_t nz, Visit visit,
                  WalkPlan plan = {0, SlabHelper::NONE}, bool writing_takes_time = false) {
  if (nx <= 0 || ny <= 0 || nz <= 0) return;
  if (plan.width == 0) plan = walk_plan(nx, ny, nz, run_uses_helper(nx * ny * nz), writing_takes_time);
  SlabSequence slabs(grid, nx, ny, nz, plan);
  if (!slabs.ready()) {  // one column at a time, in pieces
    const std::int64_t plane = nx * ny;
    float piece[PIECE_VALUES];
    for (std::int64_t i = 0; i < nx; ++i) {
      for (std::int64_t j = 0; j < ny; ++j) {
        const float* column = grid + i + nx * j;
        for (std::int64_t k0 = 0; k0 < nz; k0 += PIECE_VALUES) {
          const std::int64_t count = std::min(PIECE_VALUES, nz - k0);
          for (std::int64_t k = 0; k < count; ++k) piece[k] = decoded_grid_value(column[(k0 + k) * plane]);
          visit(static_cast<const float*>(piece), count, std::int64_t{1});
        }
      }
    }
    return;
  }
  for (std::int64_t i0 = 0; i0 < nx; i0 += plan.width) {
    // slab[(b × ny + j) × nz + k] = GRIDDATA(i0 + b, j, k): the values of
    // each (j, k) lie side by side in the grid, in one or two cache lines.
    const float* slab = slabs.next();
    for (std::int64_t b = 0; b < std::min(plan.width, nx - i0); ++b) visit(slab + b * ny * nz, nz, ny);
  }
}

}  // namespace gridmorph
