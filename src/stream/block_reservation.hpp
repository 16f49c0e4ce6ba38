// Disk blocks reserved ahead of the writes.
//
// A file on ext4 written in pieces allocates its blocks as the page cache
// takes each piece (delayed allocation), and that allocation is most of a
// write's time in the kernel.  Where standard output is a regular file on
// ext4, the blocks the text will take are reserved first instead, a window
// at a time just ahead of the writes (fallocate, keeping the file's size),
// which takes about a quarter off the same writes' time.  A reservation never
// reaches past the end of the text the stream was told is still to come,
// so a whole cube keeps no block past its end; a run that ends early (a
// refused write, a cut plot file, a kill) keeps at most one window reserved
// past what it wrote.  The size never changes, so the file always holds
// exactly what was written: a reservation is invisible but for the blocks.
//
// Other file systems stay as they are: on tmpfs a reservation allocates and
// zeroes the pages, which costs more than the writes save; the others were
// not measured.  A reservation that fails in any way (no support, a full
// disk, a descriptor not open for writing) turns it off for the rest of the
// run and changes nothing else: the writes then succeed or fail as they
// would have.  Off the Linux kernel nothing is reserved.
#pragma once

#include <cstdint>

namespace gridmorph {

// The most reserved ahead of a write's beginning.
inline constexpr std::uint64_t BLOCK_RESERVATION_WINDOW = std::uint64_t{8} << 20;

// The file's bytes [offset, offset + length); length 0: none.
struct FileRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const FileRange&) const = default;
};

// Where a reservation stands: the file's blocks are reserved up to the
// offset `reserved_end`, for text that ends at the offset `text_end`; `on`
// is false where nothing is reserved (never begun, or turned off).
struct BlockReservation {
  bool on = false;
  std::uint64_t reserved_end = 0;
  std::uint64_t text_end = 0;
};

// The decision alone: before `size` bytes are written at the offset
// `begin`, the range to reserve, none where the write lies within what is
// reserved.  It begins at the reservation's end (or the write's beginning,
// if later) and ends `window` past the write's beginning, never past the
// text's end.
FileRange blocks_to_reserve(const BlockReservation& reservation, std::uint64_t begin, std::uint64_t size,
                            std::uint64_t window);

// Begins reserving for the file on descriptor `fd`, once, where it is a
// regular file on ext4 at a known offset: the next byte written there is
// the stream's text byte number `text_position`, and `remaining` bytes of
// text are still to come from it on.  A file appended to (O_APPEND) is not
// reserved: its end may move under the run.
void begin_block_reservation(int fd, std::uint64_t text_position, std::uint64_t remaining,
                             std::uint64_t window = BLOCK_RESERVATION_WINDOW);

// Before the stream writes `size` bytes of text from its byte number
// `text_position` on: reserves the blocks ahead, if any are due.  Makes no
// allocation, so the endings may write through it from a signal handler.
void reserve_blocks_for_write(std::uint64_t text_position, std::uint64_t size);

}  // namespace gridmorph
