/*
 * Checks, on plain numbers and without a file, how many of the available bytes a write at a given
 * file offset takes so that it ends on a multiple of the alignment. One table uses a 128 KiB
 * alignment, with and without the text's end; the other turns alignment off. Rows share no state.
 */
#include "stream/aligned_writes.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t A = 128 * 1024;

TEST(AlignedWriteSize, EndsAtTheLastAlignedOffsetWithinWhatIsThere) {
  const struct {
    const char* hazard;
    std::uint64_t offset, available;
    bool to_the_end;
    // Expected bytes: from offset 4711 with 262144 available the end would be 266855; the last
    // multiple of 131072 up to there is 262144, so 257433 go out.
    std::uint64_t take;
  } cases[] = {
      {"from an aligned offset, a piece of several stretches: the whole stretches", 3 * A, 5 * A + 17, false, 5 * A},
      {"the first write, from where the header ends, to the first aligned offset and on", 4711, 2 * A, false,
       2 * A - 4711},
      {"offsets not starting at 0: the file's offset, not the text's, decides", 5 * A + 100, A, false, A - 100},
      {"never split before the first boundary: a tail shorter than the rest of its stretch waits", 100, A - 101,
       false, 0},
      {"a piece ending exactly at the boundary goes out whole", 100, A - 100, false, A - 100},
      {"a piece shorter than the alignment from an aligned offset waits", 2 * A, A - 1, false, 0},
      {"pieces shorter than the alignment gathered past one boundary: up to it", A - 10, 30, false, 10},
      {"a write ending at the text end takes everything, aligned or not", 100, 17, true, 17},
      {"the text end from an aligned offset takes what is left", 7 * A, A + 3, true, A + 3},
      {"nothing available takes nothing", 5, 0, false, 0},
      {"nothing available at the end takes nothing", 5, 0, true, 0},
      {"exactly one stretch from an aligned offset goes out", 0, A, false, A},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    const std::uint64_t take = gridmorph::aligned_write_size(c.offset, c.available, A, c.to_the_end);
    EXPECT_EQ(take, c.take);
    EXPECT_LE(take, c.available);
    // A take of 0 leaves the offset where it was, perhaps unaligned, and the text's last write may
    // end anywhere.
    if (!c.to_the_end && take > 0) {
      EXPECT_EQ((c.offset + take) % A, 0u) << "a write ending off an aligned offset";
    }
  }
}

TEST(AlignedWriteSize, WritesNotAlignedTakeEverything) {
  const struct {
    const char* hazard;
    std::uint64_t offset, available;
  } cases[] = {
      {"a piece ending mid-stretch", 100, 500},
      {"a piece within one stretch", A + 1, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    // Alignment 0 means no boundary to wait for: 500 bytes at offset 100 all go, where A would
    // hold them back.
    EXPECT_EQ(gridmorph::aligned_write_size(c.offset, c.available, 0, false), c.available);
  }
}

}  // namespace
