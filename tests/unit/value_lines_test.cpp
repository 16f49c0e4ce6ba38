#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/little_endian.hpp"
#include "base/processors.hpp"
#include "output/value_lines.hpp"

namespace {

// A grid whose every value tells where it lies, stored little-endian as in
// the plot file; the walk must hand out each one once, in output order
// (z fastest, then y, then x), whatever the shape and the slab's width.
struct Shape {
  const char* hazard;
  std::int64_t nx, ny, nz, width;
};

std::vector<float> numbered_grid(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
  std::vector<float> grid(static_cast<std::size_t>(nx * ny * nz));
  for (std::size_t n = 0; n < grid.size(); ++n)
    grid[n] = std::bit_cast<float>(gridmorph::from_little_endian(std::bit_cast<std::uint32_t>(static_cast<float>(n))));
  return grid;
}

TEST(WalkColumns, EveryValueOnceInOutputOrder) {
  constexpr std::int64_t LONG = gridmorph::PIECE_VALUES + 7;
  const Shape shapes[] = {
      {"full slabs, planes in whole blocks", 32, 3, 32, 16},
      {"many slabs, each slot used again", 101, 3, 10, 4},
      {"last slab narrower than the rest", 37, 2, 20, 16},
      {"plane count not a multiple of four", 16, 5, 7, 16},
      {"fewer planes than one transpose", 16, 3, 3, 16},
      {"fewer x positions than a slab", 5, 4, 21, 16},
      {"narrow slab, no group of four", 23, 6, 18, 3},
      {"a group of four and two x positions more", 23, 6, 18, 6},
      {"narrow slab, planes past the last whole block", 16, 2, 37, 8},
      {"one x position", 1, 9, 13, 1},
      {"one row: no rows to share", 20, 1, 30, 4},
      {"no slab: columns in pieces", 3, 2, LONG, 1},
      {"single value", 1, 1, 1, 1},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.hazard);
    {
      const std::vector<float> grid = numbered_grid(shape.nx, shape.ny, shape.nz);
      std::vector<float> walked;
      gridmorph::walk_columns(
          grid.data(), shape.nx, shape.ny, shape.nz,
          [&](const float* values, std::int64_t length, std::int64_t count) {
            if (count > 1) {
              ASSERT_EQ(length, shape.nz);
            }
            if (length != shape.nz) {  // a piece of a long column
              ASSERT_EQ(walked.size() % static_cast<std::size_t>(shape.nz) % 6, 0u);
            }
            walked.insert(walked.end(), values, values + length * count);
          },
          shape.width);
      ASSERT_EQ(walked.size(), grid.size());
      std::size_t n = 0;
      for (std::int64_t i = 0; i < shape.nx; ++i)
        for (std::int64_t j = 0; j < shape.ny; ++j)
          for (std::int64_t k = 0; k < shape.nz; ++k, ++n)
            ASSERT_EQ(walked[n], static_cast<float>(i + shape.nx * (j + shape.ny * k)))
                << "at x " << i << ", y " << j << ", z " << k;
    }
  }
}

// The slabs in memory may take a twentieth of the grid and SLAB_BYTES more,
// and no slab more x positions than a cache line holds.  Two slabs are in
// memory (the next gathered while the current one is formed) where two of
// full width fit, and one where not.
TEST(WalkColumns, PlanKeepsToTheMemoryBound) {
  constexpr std::int64_t FULL = gridmorph::SLAB_WIDTH_MAX;
  const struct {
    const char* shape;
    std::int64_t nx, ny, nz;
    std::int64_t width, places;
  } cases[] = {
      {"512^3, 1 MiB a position", 512, 512, 512, FULL, 2},
      {"1024^3", 1024, 1024, 1024, FULL, 2},
      {"fewer positions than a slab: nothing to gather ahead", 7, 512, 512, 7, 1},
      {"tall: two slabs only half as wide", 32, 2048, 2048, 4, 1},
      {"1 GiB a position: no slab", 2, 16384, 16384, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(gridmorph::slab_width(c.nx, c.ny, c.nz), c.width);
    EXPECT_EQ(gridmorph::slab_places(c.nx, c.ny, c.nz), c.places);
    if (c.width > 1) {
      EXPECT_LE(c.places * c.width * c.ny * c.nz * 4, c.nx * c.ny * c.nz * 4 / 20 + gridmorph::SLAB_BYTES);
    }
  }
}

// Where the slab would be narrow, the value lines formed on every thread
// gather a mapped grid whole, in claims of 16 planes: the claims in flight
// (one a thread) must keep to the slabs' memory bound, or there is no
// whole-grid gather.
TEST(WalkColumns, WholeGridGatherWhereTheSlabWouldBeNarrowWithinTheMemoryBound) {
  const struct {
    const char* shape;
    std::int64_t nx, ny, nz;
    int threads;
    std::int64_t planes;
  } cases[] = {
      {"512^3: full slabs, none", 512, 512, 512, 8, 0},
      {"fewer positions than a slab, all in it: none", 7, 512, 512, 8, 0},
      {"tall on 8 threads", 32, 2048, 2048, 8, 16},
      {"tall on 18 threads: the most claims in flight that fit", 32, 2048, 2048, 18, 16},
      {"tall on 19 threads: the claims in flight would pass the bound", 32, 2048, 2048, 19, 0},
      {"1 GiB a position (no slab at all)", 2, 16384, 16384, 8, 16},
      {"fewer planes than a claim: the one claim, the whole grid, would pass the bound", 8, 262144, 12, 2, 0},
      {"planes of 512 KiB on 9 threads", 2, 65536, 1024, 9, 16},
      {"planes of 512 KiB on 10 threads: the claims would pass the bound", 2, 65536, 1024, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::int64_t planes = gridmorph::whole_grid_planes(c.nx, c.ny, c.nz, c.threads);
    EXPECT_EQ(planes, c.planes);
    const std::int64_t claim_bytes =
        planes == 0 ? 0 : gridmorph::whole_grid_claim_blocks(c.nx, c.ny, c.nz, planes) * planes * c.nx * c.ny * 4;
    EXPECT_LE(c.threads * claim_bytes, c.nx * c.ny * c.nz * 4 / 20 + gridmorph::SLAB_BYTES);
  }
}

// A claim of the whole grid's gather gives back only the whole pages within
// its part of the grid: claims of at least a MiB, so that the pages shared
// with the claims beside them are few.
TEST(WalkColumns, WholeGridClaimsOfAtLeastAMibOrTheWholeGrid) {
  const struct {
    const char* shape;
    std::int64_t nx, ny, nz, planes, blocks;
  } cases[] = {
      {"tall: a block of 4 MiB is a claim", 32, 2048, 2048, 16, 1},
      {"planes of 252 bytes: blocks smaller than a page, 261 to a claim", 7, 9, 1000003, 16, 261},
      {"a grid of less than a MiB: one claim, all of it", 7, 9, 1000, 16, 63},
      {"fewer planes than a block", 7, 9, 5, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::int64_t blocks = gridmorph::whole_grid_claim_blocks(c.nx, c.ny, c.nz, c.planes);
    EXPECT_EQ(blocks, c.blocks);
    const std::int64_t claim_planes = std::min(blocks * c.planes, c.nz);
    EXPECT_TRUE(claim_planes == c.nz || claim_planes * c.nx * c.ny * 4 >= gridmorph::WHOLE_GRID_CLAIM_BYTES);
  }
}

// One thread for each processor the run has, where the grid is worth a
// helper at all, and no more than the grid keeps busy.
TEST(WalkColumns, ThreadsOnePerProcessorWhereTheGridKeepsThemBusy) {
  const struct {
    const char* shape;
    std::int64_t values;
    int processors;
    int threads;
  } cases[] = {
      {"512^3 on 8 processors", std::int64_t{512} * 512 * 512, 8, 8},
      {"512^3 on 128 processors", std::int64_t{512} * 512 * 512, 128, 128},
      {"512^3 on one processor", std::int64_t{512} * 512 * 512, 1, 1},
      {"128^3 on 2 processors", std::int64_t{128} * 128 * 128, 2, 2},
      {"too small to be worth a thread", 56 * 64 * 60, 8, 1},
      {"the smallest grid worth a helper keeps four busy", gridmorph::HELPED_GRID_VALUES, 8, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(gridmorph::threads_worth(c.values, c.processors), c.threads);
  }
}

}  // namespace
