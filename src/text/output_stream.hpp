// Standard output through large buffers.
//
// All cube text goes through here, so the bulk of the output leaves in few,
// large write calls, made in order by this thread or, while a helper thread
// writes behind (below), by that one.  A write that the system refuses ends
// the run with the fatal input/output error 38; the endings complete the
// buffers themselves.  No buffer is written once the plot file under a
// mapped grid is found cut (base/grid_storage.hpp): the run ends with
// error 39 instead.
//
// The stream sits above the endings (base/endings.hpp): it ends the run
// through them, and names out_flush as what every ending completes.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/doorbell.hpp"

namespace gridmorph {

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{1} << 20;
// While a helper thread writes behind (below), the buffer is this many
// buffers, each the most that out_reserve gives at a time.
inline constexpr std::size_t OUTPUT_SLOTS = 2;
inline constexpr std::size_t OUTPUT_RESERVE_MAX = OUTPUT_BUFFER_SIZE / OUTPUT_SLOTS;

// Appends bytes to standard output.
void out_write(std::string_view bytes);

// Returns room for at least `size` bytes (size ≤ OUTPUT_RESERVE_MAX, checked
// in debug and sanitizer builds) at the end of the buffer, emptying it first
// if needed; out_commit then adds what was written there.
char* out_reserve(std::size_t size);
void out_commit(std::size_t size);

// Writes out everything buffered so far.  Returns false when the system
// refused a write now or earlier in the run (the buffered text is then lost;
// text held back because the plot file was found cut is not refused).
// Uses write calls and short sleeps only (waiting out a write of the helper
// thread's): the endings call it from the handler of SIGBUS (a mapped grid
// whose file was cut short) too.
bool out_flush();

// Writes out everything buffered so far, as the run goes on: a refused
// write ends the run with error 38, a plot file found cut with error 39.
void out_write_out();

// Writing behind: while the value lines are formed, a helper thread may
// write out the full buffers, so that the system's copy of the text runs
// beside the formatting.  Whether standard output is where that pays: a
// file, a pipe or a stream socket, whose writes copy the text (not
// /dev/null or another device).
bool out_takes_writing_behind();
// Called by the forming thread before the writer starts: from then on,
// full buffers are handed over, and `writer_bell` rings for each.
void out_begin_writing_behind(Doorbell& writer_bell);
// Called by the writer: writes out the next full buffer, in order; false
// when none is waiting (or another thread is writing one).  A refused write
// is left for the forming thread to end the run with.
bool out_write_handed_over();
// Called by the writer as it stops: the forming thread writes the rest.
void out_end_writing_behind();

}  // namespace gridmorph
