// Where the blocks of standard output are reserved next: the decision
// alone, without a file.
#include "stream/block_reservation.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

using gridmorph::blocks_to_reserve;
using gridmorph::BlockReservation;
using gridmorph::FileRange;

constexpr std::uint64_t WINDOW = 100;
constexpr std::uint64_t LAST = UINT64_MAX;

TEST(BlockReservation, ReservesAWindowAheadNeverPastTheEnd) {
  const struct {
    const char* hazard;
    BlockReservation reservation;
    std::uint64_t begin, size;
    FileRange expected;
  } cases[] = {
      {"nothing once off (or never on)", {false, 0, 1000}, 0, 10, {}},
      {"nothing once off, however far the write goes past the reservation", {false, 100, 1000}, 150, 500, {}},
      {"the first write reserves a window from its beginning", {true, 0, 1000}, 0, 10, {0, 100}},
      {"a write within what is reserved reserves nothing", {true, 100, 1000}, 50, 50, {}},
      {"a write crossing the reservation's end: from that end to a window past its beginning", {true, 100, 1000},
       90, 20, {100, 90}},
      {"never past the text's end", {true, 900, 950}, 890, 20, {900, 50}},
      {"the last write ends the reservation exactly at the text's end", {true, 990, 1000}, 985, 15, {990, 10}},
      {"a write past the text's end reserves nothing (more text than told)", {true, 1000, 1000}, 1000, 10, {}},
      {"an empty write reserves nothing", {true, 0, 1000}, 0, 0, {}},
      {"offsets not starting at 0 (a file appended to)", {true, 5003, 6003}, 5003, 10, {5003, 100}},
      {"a write beyond the reservation's end (it was off a while): from the write on", {true, 100, 1000}, 250, 10,
       {250, 100}},
      {"a write longer than a window: one window from its beginning", {true, 0, 1000}, 0, 250, {0, 100}},
      {"offsets at the top of the range do not wrap around", {true, LAST - 50, LAST}, LAST - 50, 10,
       {LAST - 50, 50}},
      {"a write whose end would wrap around", {true, LAST - 50, LAST}, LAST - 60, 40, {LAST - 50, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    const FileRange range = blocks_to_reserve(c.reservation, c.begin, c.size, WINDOW);
    EXPECT_EQ(range.offset, c.expected.offset);
    EXPECT_EQ(range.length, c.expected.length);
  }
}

// Text written in pieces of every size around the window's, from offsets
// 0 and 4099: where the pieces fit a window, every byte is reserved before
// it is written and the reservations follow one another without a gap up to
// exactly the text's end; whatever the pieces, nothing is reserved more
// than a window past a write's beginning, nor past the text's end.
TEST(BlockReservation, EveryByteReservedAheadOfItsWriteAndNothingPastTheEnd) {
  for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{4099}}) {
    for (const std::uint64_t piece : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{33}, std::uint64_t{99},
                                      std::uint64_t{100}, std::uint64_t{101}, std::uint64_t{250}}) {
      SCOPED_TRACE("start " + std::to_string(start) + ", pieces of " + std::to_string(piece));
      const std::uint64_t text = 1234;
      BlockReservation reservation{true, start, start + text};
      for (std::uint64_t at = start; at < start + text; at += piece) {
        const std::uint64_t size = std::min(piece, start + text - at);
        const FileRange range = blocks_to_reserve(reservation, at, size, WINDOW);
        if (range.length > 0) {
          ASSERT_EQ(range.offset, std::max(reservation.reserved_end, at)) << "not from the reservation's end (or the write's beginning, if later)";
          reservation.reserved_end = range.offset + range.length;
        }
        ASSERT_LE(reservation.reserved_end, start + text) << "reserved past the text's end";
        ASSERT_LE(reservation.reserved_end, at + WINDOW) << "more than a window ahead of the write";
        if (size <= WINDOW) {
          ASSERT_GE(reservation.reserved_end, at + size) << "written before it was reserved";
        }
      }
      if (piece <= WINDOW) {
        EXPECT_EQ(reservation.reserved_end, start + text) << "the reservations stop short of the text's end";
      }
    }
  }
}

}  // namespace
