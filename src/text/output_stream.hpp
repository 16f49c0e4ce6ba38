// Standard output through one large buffer.
//
// All cube text goes through here, so the bulk of the output leaves in few,
// large write calls.  A write that the system refuses ends the run with the
// fatal input/output error 38; the endings complete the buffer themselves.
//
// The stream sits above the endings (base/endings.hpp): it ends the run
// through them, and names out_flush as what every ending completes.
#pragma once

#include <cstddef>
#include <string_view>

namespace gridmorph {

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{1} << 20;

// Appends bytes to standard output.
void out_write(std::string_view bytes);

// Returns room for at least `size` bytes (size ≤ OUTPUT_BUFFER_SIZE, checked
// in debug and sanitizer builds) at the end of the buffer, emptying it first
// if needed; out_commit then adds what was written there.
char* out_reserve(std::size_t size);
void out_commit(std::size_t size);

// Writes out everything buffered so far.  Returns false when the system
// refused a write now or earlier in the run (the buffered text is then lost).
// Uses write calls only: the endings call it from the handler of SIGBUS (a
// mapped grid whose file was cut short) too.
bool out_flush();

}  // namespace gridmorph
