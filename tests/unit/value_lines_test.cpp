#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "input/little_endian.hpp"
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
      {"last slab narrower than the rest", 37, 2, 20, 16},
      {"plane count not a multiple of four", 16, 5, 7, 16},
      {"fewer planes than one transpose", 16, 3, 3, 16},
      {"fewer x positions than a slab", 5, 4, 21, 16},
      {"narrow slab, no group of four", 23, 6, 18, 3},
      {"a group of four and two x positions more", 23, 6, 18, 6},
      {"narrow slab, planes past the last whole block", 16, 2, 37, 8},
      {"one x position", 1, 9, 13, 1},
      {"no slab: columns in pieces", 3, 2, LONG, 1},
      {"single value", 1, 1, 1, 1},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.hazard);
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

// The slab may take a twentieth of the grid and SLAB_BYTES more, and no
// more x positions than a cache line holds.
TEST(WalkColumns, SlabWidthKeepsToTheMemoryBound) {
  const struct {
    std::int64_t nx, ny, nz, width;
  } shapes[] = {
      {512, 512, 512, gridmorph::SLAB_WIDTH_MAX},  // 1 MiB a position
      {7, 64, 64, 7},                          // fewer positions than a slab
      {32, 2048, 2048, 4},                     // tall: 16 MiB a position, 512 MiB in all
      {1024, 1024, 1024, gridmorph::SLAB_WIDTH_MAX},
      {2, 16384, 16384, 1},  // 1 GiB a position: no slab
  };
  for (const auto& shape : shapes) {
    const std::int64_t width = gridmorph::slab_width(shape.nx, shape.ny, shape.nz);
    EXPECT_EQ(width, shape.width) << shape.nx << " x " << shape.ny << " x " << shape.nz;
    if (width > 1) {
      EXPECT_LE(width * shape.ny * shape.nz * 4, shape.nx * shape.ny * shape.nz * 4 / 20 + gridmorph::SLAB_BYTES);
    }
  }
}

}  // namespace
