// The walk over GRIDDATA in the order of the value lines: z fastest, then y,
// then x, while the grid is stored x fastest.
//
// A naive walk strides through memory by NX(1) × NX(2) values per step and
// takes a cache miss for every value.  Instead, a slab of up to 16
// neighbouring x positions is gathered at a time: each cache line read from
// the grid then serves up to 16 columns.  The slabs in memory take at most
// a twentieth of the grid and SLAB_BYTES more, so memory stays one copy of
// the grid plus 5% and a fixed amount.  (Where that makes a slab narrow, the
// value lines formed on every thread gather a mapped grid whole instead,
// giving its pages back as they go: whole_grid_planes below.)
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/little_endian.hpp"
#include "output/slab_gather.hpp"
#include "output/slab_memory.hpp"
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

// Whether the walk keeps two slabs in memory (the next gathered while the
// current one is formed): where two full slabs fit and there is a second
// slab; else one (a narrower slab costs the gather more than the overlap
// saves).
constexpr std::int64_t slab_places(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
  const std::int64_t width = slab_width(nx, ny, nz);
  return width > 1 && nx > width && slab_width(nx, ny, nz, 2) == width ? 2 : 1;
}

// Planes a claim of the whole grid's gather takes: a cache line of each
// column (whole_grid_planes).
inline constexpr std::int64_t WHOLE_GRID_BLOCK_PLANES = 16;

// The least of the grid a claim of the whole grid's gather reads: a claim
// gives back only the whole pages within its part of the grid, so the page
// it shares with the claim beside it stays; claims of a few planes of a
// small plane would give back nothing at all.  From 1 MiB, at most a 256th
// of the grid stays in memory beside its copy.
inline constexpr std::int64_t WHOLE_GRID_CLAIM_BYTES = std::int64_t{1} << 20;

// The blocks of `planes` planes (whole_grid_planes) that a claim takes,
// one after the other: as many as make WHOLE_GRID_CLAIM_BYTES, at least one
// and at most the grid's.
constexpr std::int64_t whole_grid_claim_blocks(std::int64_t nx, std::int64_t ny, std::int64_t nz,
                                               std::int64_t planes) {
  const std::int64_t block_bytes = planes * nx * ny * 4;
  const std::int64_t blocks = (nz + planes - 1) / planes;
  return std::clamp<std::int64_t>((WHOLE_GRID_CLAIM_BYTES + block_bytes - 1) / block_bytes, 1, blocks);
}

// The planes of each block (a claim takes whole_grid_claim_blocks of them)
// where the value lines formed on `threads`
// threads gather the whole grid as one slab; 0 where they gather slabs as
// slab_width gives.  Only for a grid that is its file, mapped, whose pages
// the gather gives back as it goes (release_grid_pages): each claim's block
// of the slab is as large as the part of the grid it gives back, so memory
// stays about one grid and the claims in flight.  Where slab_width gives a
// narrow slab (fewer than 16 positions, of more), each slab's gather reads
// every cache line of the grid for a part of it, and the slabs together
// drag the grid through memory several times; the whole grid as one slab
// reads each line once.  The claims in flight, one on each thread, must fit
// the slabs' memory.
constexpr std::int64_t whole_grid_planes(std::int64_t nx, std::int64_t ny, std::int64_t nz, int threads) {
  if (slab_width(nx, ny, nz) >= std::min(SLAB_WIDTH_MAX, nx)) return 0;
  const std::int64_t planes = std::min(WHOLE_GRID_BLOCK_PLANES, nz);
  const std::int64_t limit = nx * ny * nz * 4 / SLAB_SHARE_OF_GRID + SLAB_BYTES;
  return threads * whole_grid_claim_blocks(nx, ny, nz, planes) * planes * nx * ny * 4 <= limit ? planes : 0;
}

// Calls visit(values, length, count) for runs of `count` columns (i, j) in
// output order, stored one after the other, each with its nz values in
// order and decoded from the grid's little-endian storage; a long column
// may instead come in several pieces (count 1), each starting at a multiple
// of six within its column.  All on the calling thread.  The slab's width
// may be given (1 to SLAB_WIDTH_MAX; 1: column by column); otherwise
// slab_width chooses it.
template <typename Visit>
void walk_columns(const float* grid, std::int64_t nx, std::int64_t ny, std::int64_t nz, Visit visit,
                  std::int64_t width = 0) {
  if (nx <= 0 || ny <= 0 || nz <= 0) return;
  if (width == 0) width = slab_width(nx, ny, nz);
  const FreshBlock slab(width > 1 ? static_cast<std::size_t>(width * ny * nz) * sizeof(float) : 0);
  if (width <= 1 || slab.data() == nullptr) {  // one column at a time, in pieces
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
  for (std::int64_t i0 = 0; i0 < nx; i0 += width) {
    // slab[(b × ny + j) × nz + k] = GRIDDATA(i0 + b, j, k): the values of
    // each (j, k) lie side by side in the grid, in one or two cache lines.
    const std::int64_t positions = std::min(width, nx - i0);
    gather_slab_rows(grid + i0, slab.floats(), nx, ny, nz, positions, 0, ny);
    for (std::int64_t b = 0; b < positions; ++b) visit(slab.floats() + b * ny * nz, nz, ny);
  }
}

}  // namespace gridmorph
