/*
 * Checks the arithmetic that places and sizes the grid values of a plot file: record numbers from
 * x, y and z indices that start at 1, with x running fastest, and byte counts at four bytes a
 * value.
 */
#include <gtest/gtest.h>

#include "input/plot_reader.hpp"

namespace {

TEST(PlotRecords, GridRecordNumbers) {
  const std::array<std::int32_t, 3> NX = {2, 3, 4};
  EXPECT_EQ(gridmorph::grid_record_number(NX, 1, 1, 1), 12u);
  EXPECT_EQ(gridmorph::grid_record_number(NX, 2, 1, 1), 13u);
  EXPECT_EQ(gridmorph::grid_record_number(NX, 1, 2, 1), 14u);
  // 11 + 2 + 2 × (2 + 3 × 3) = 35, and (35 - 1) × 4 = 136.
  EXPECT_EQ(gridmorph::grid_record_number(NX, 2, 3, 4), 35u);  // byte offset 136
  // Beyond 2^31 points the record number needs 64 bits.
  const std::array<std::int32_t, 3> big = {2048, 2048, 1024};
  EXPECT_EQ(gridmorph::grid_record_number(big, 2048, 2048, 1024), 11ull + 2048ull * 2048ull * 1024ull);
}

TEST(PlotRecords, GridByteCount) {
  using Counts = std::array<std::int32_t, 3>;
  EXPECT_EQ(gridmorph::grid_byte_count(Counts{2, 3, 4}), 96u);
  EXPECT_EQ(gridmorph::grid_byte_count(Counts{0, 3, 4}), 0u);
  // A negative count means an empty grid, not an error; no value is kept for overflow.
  EXPECT_EQ(gridmorph::grid_byte_count(Counts{-5, 3, 4}), 0u);
  EXPECT_EQ(gridmorph::grid_byte_count(Counts{100000, 100000, 100000}), 4000000000000000u);
  EXPECT_EQ(gridmorph::grid_byte_count(Counts{2147483647, 2147483647, 2147483647}), std::nullopt);
  // The largest counts whose byte count still fits, and one more.
  EXPECT_EQ(gridmorph::grid_byte_count(Counts{2147483647, 2147483647, 1}), 4ull * 2147483647ull * 2147483647ull);
  // The count above is (2^32 - 2)^2, just under 2^64, so doubling it must overflow.
  EXPECT_EQ(gridmorph::grid_byte_count(Counts{2147483647, 2147483647, 2}), std::nullopt);
}

}  // namespace
