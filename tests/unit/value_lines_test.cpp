#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/little_endian.hpp"
#include "output/value_lines.hpp"

namespace {

// A grid whose every value tells where it lies, stored little-endian as in
// the plot file; the walk must hand out each one once, in output order
// (z fastest, then y, then x), whatever the shape and the slab's width, and
// whether a second thread gathers the slabs ahead, shares their gather or
// neither.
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

constexpr std::pair<gridmorph::SlabHelper, const char*> HELPERS[] = {
    {gridmorph::SlabHelper::NONE, "gathered alone"},
    {gridmorph::SlabHelper::GATHERS_AHEAD, "gathered ahead"},
    {gridmorph::SlabHelper::SHARES_GATHER, "gather shared"},
};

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
    for (const auto& [helper, helper_name] : HELPERS) {
      SCOPED_TRACE(std::string(shape.hazard) + ", " + helper_name);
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
          gridmorph::WalkPlan{shape.width, helper});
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

// A visit that ends the walk early (the fuzzing build's endings throw)
// must leave no helper thread waiting for a slot the walk never frees.
TEST(WalkColumns, AWalkLeftEarlyStopsItsHelper) {
  struct LeftEarly {};
  const std::vector<float> grid = numbered_grid(40, 8, 8);
  for (const auto& [helper, helper_name] : HELPERS) {
    for (const std::int64_t visits_before_leaving : {1, 5, 39}) {
      SCOPED_TRACE(helper_name);
      std::int64_t visits = 0;
      EXPECT_THROW(gridmorph::walk_columns(
                       grid.data(), 40, 8, 8,
                       [&](const float*, std::int64_t, std::int64_t) {
                         if (++visits == visits_before_leaving) throw LeftEarly{};
                       },
                       gridmorph::WalkPlan{4, helper}),
                   LeftEarly);
    }
  }
}

// The slabs in memory may take a twentieth of the grid and SLAB_BYTES more,
// and no slab more x positions than a cache line holds.  With two
// processors, the slabs are gathered ahead where two of full width fit, and
// their gather shared where not.
TEST(WalkColumns, PlanKeepsToTheMemoryBound) {
  using gridmorph::SlabHelper;
  constexpr std::int64_t FULL = gridmorph::SLAB_WIDTH_MAX;
  const struct {
    const char* shape;
    std::int64_t nx, ny, nz;
    int processors;
    std::int64_t width;
    SlabHelper helper;
  } cases[] = {
      {"512^3, 1 MiB a position", 512, 512, 512, 2, FULL, SlabHelper::GATHERS_AHEAD},
      {"512^3 on one processor", 512, 512, 512, 1, FULL, SlabHelper::NONE},
      {"1024^3", 1024, 1024, 1024, 2, FULL, SlabHelper::GATHERS_AHEAD},
      {"fewer positions than a slab: nothing to gather ahead", 7, 512, 512, 2, 7, SlabHelper::SHARES_GATHER},
      {"tall: two slabs only half as wide", 32, 2048, 2048, 2, 4, SlabHelper::SHARES_GATHER},
      {"tall on one processor", 32, 2048, 2048, 1, 4, SlabHelper::NONE},
      {"1 GiB a position: no slab", 2, 16384, 16384, 2, 1, SlabHelper::NONE},
      {"too small to be worth a thread", 56, 64, 60, 2, FULL, SlabHelper::NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const gridmorph::WalkPlan plan =
        gridmorph::walk_plan(c.nx, c.ny, c.nz, gridmorph::helper_pays(c.nx * c.ny * c.nz, c.processors));
    EXPECT_EQ(plan.width, c.width);
    EXPECT_EQ(plan.helper, c.helper);
    if (plan.width > 1) {
      const std::int64_t slabs = plan.helper == SlabHelper::GATHERS_AHEAD ? 2 : 1;
      EXPECT_LE(slabs * plan.width * c.ny * c.nz * 4, c.nx * c.ny * c.nz * 4 / 20 + gridmorph::SLAB_BYTES);
    }
  }
}

// The helper writes the text out behind the formatting only where it
// works on the grid, the grid is large enough, and writing the text where
// it goes takes a copy of it.
TEST(WalkColumns, PlanWritesBehindOnlyOnLargeHelpedGridsWhoseTextTakesACopy) {
  const struct {
    const char* shape;
    std::int64_t nx, ny, nz;
    int processors;
    bool writing_takes_time;
    bool writes_behind;
  } cases[] = {
      {"128^3 to a file", 128, 128, 128, 2, true, true},
      {"tall, its gather shared", 32, 2048, 2048, 2, true, true},
      {"128^3 to /dev/null", 128, 128, 128, 2, false, false},
      {"128^3 on one processor: no helper", 128, 128, 128, 1, true, false},
      {"half of 128^3: every write on the forming thread", 128, 128, 64, 2, true, false},
      {"1 GiB a position: no slab, no helper", 2, 16384, 16384, 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const gridmorph::WalkPlan plan = gridmorph::walk_plan(
        c.nx, c.ny, c.nz, gridmorph::helper_pays(c.nx * c.ny * c.nz, c.processors), c.writing_takes_time);
    EXPECT_EQ(plan.writes_behind, c.writes_behind);
  }
}

}  // namespace
