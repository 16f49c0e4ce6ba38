// Standard output through one large buffer.
//
// All cube text goes through here, so the bulk of the output leaves in few,
// large write calls.  A write that the system refuses ends the run with the
// fatal input/output error 38; the endings complete the buffer themselves.
#pragma once

#include <cstddef>
#include <string_view>

namespace gridmorph {

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{1} << 20;

// Appends bytes to standard output.
void out_write(std::string_view bytes);

// Returns room for at least `size` bytes (size ≤ OUTPUT_BUFFER_SIZE) at the end
// of the buffer, emptying it first if needed; out_commit then adds what was
// written there.
char* out_reserve(std::size_t size);
void out_commit(std::size_t size);

// Writes out everything buffered so far.  Returns false when the system
// refused a write now or earlier in the run (the buffered text is then lost).
bool out_flush();

// Writes out the buffered text from a signal handler (write calls only);
// false when standard output refuses it.
bool out_emergency_flush();

}  // namespace gridmorph
