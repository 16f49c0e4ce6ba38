// Standard output: all cube text goes through here, written by one thread
// in order.
//
// The text around the value lines gathers in a large buffer and leaves in
// few, large write calls.  Value lines formed by several threads come as
// pieces, written after the buffer (out_write_text_pieces) straight from
// where they were formed: to a regular file, in gathered writes (writev)
// that begin and end at aligned file offsets, the writer holding back each
// piece's bytes past the last such offset for the next write
// (out_text_write_size, stream/aligned_writes.hpp); elsewhere each piece
// as it comes.  A write the system takes only in part goes on from where
// it stopped, within a piece or a gathered write.
// A write that the system refuses ends the run with the fatal input/output
// error 38; the endings complete the output themselves (out_flush).  No
// text is written once the plot file under a mapped grid is found cut
// (base/grid_storage.hpp): the run ends with error 39 instead.  Where
// standard output is a file on ext4, the blocks of the value lines are
// reserved just ahead of the writes (stream/block_reservation.hpp).
//
// The stream sits above the endings (base/endings.hpp): it ends the run
// through them, and names out_flush as what every ending completes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/uio.h>

namespace gridmorph {

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{1} << 20;
// The most that out_reserve gives at a time.
inline constexpr std::size_t OUTPUT_RESERVE_MAX = OUTPUT_BUFFER_SIZE / 2;

// Appends bytes to standard output.
void out_write(std::string_view bytes);

// Returns room for at least `size` bytes (size ≤ OUTPUT_RESERVE_MAX, checked
// in debug and sanitizer builds) at the end of the buffer, emptying it first
// if needed; out_commit then adds what was written there.
char* out_reserve(std::size_t size);
void out_commit(std::size_t size);

// Writes out everything buffered so far, then the pending text (below).
// Returns false when the system refused a write now or earlier in the run
// (the text not yet written is then lost; text held back because the plot
// file was found cut is not refused).  Uses write calls only: the endings
// call it from the handler of SIGBUS (a mapped grid whose file was cut
// short) too.
bool out_flush();

// Writes out everything buffered so far, as the run goes on: a refused
// write ends the run with error 38, a plot file found cut with error 39.
void out_write_out();

// Marks where the value lines begin: the text before them is read from no
// grid, so it goes out even once the plot file is found cut.
void out_begin_value_lines();

// Tells the stream that exactly `bytes` more bytes of text follow what it
// has been given so far, and nothing after them: where standard output is
// a file on ext4, its blocks are then reserved ahead of the writes, never
// past that end (stream/block_reservation.hpp).
void out_expect_remaining(std::uint64_t bytes);

// The most pieces that out_write_text_pieces takes at a time.
inline constexpr int OUT_PIECES_MAX = 64;

// Of `available` bytes of value text to be written in order after
// everything given so far, how many the next write takes: where standard
// output is a regular file, the most that end at an aligned file offset
// (none where no such offset lies within them), or all of them where
// `to_the_end` (no more can be had before they are written); elsewhere all
// of them (stream/aligned_writes.hpp).
std::size_t out_text_write_size(std::size_t available, bool to_the_end);

// Writes the first `size` bytes of `count` pieces of text (at most
// OUT_PIECES_MAX) after everything before them, in one gathered write as
// far as the system takes it; ends the run as out_write_out does where it
// cannot.
void out_write_text_pieces(const iovec* pieces, int count, std::size_t size);

// Text formed ahead of the writer, which every ending writes out after the
// buffer: next(context, &data, &size) gives its next piece in order (the
// first, what is left of a piece partly written: its held-back tail), and
// false when the next is not formed.  Named by the writer's thread while it
// has such text, then cleared (nullptr).
using NextPendingPiece = bool (*)(void* context, const char** data, std::size_t* size);
void out_pend(NextPendingPiece next, void* context);

// Whether standard output takes writes of any size alike: not so a
// datagram or sequenced-packet socket, where each write is a message.  Its
// value lines are then written through the buffer, whose writes are the
// same on every run.
bool out_takes_any_write_sizes();

}  // namespace gridmorph
