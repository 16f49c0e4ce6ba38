// Standard output's buffer: the text before and after the value lines (and
// all of it on a run whose value lines are formed by one thread) gathers
// here and leaves in large writes, each made by the one thread that writes.
//
// The rules, checked in debug and sanitizer builds:
// - what is written is the text in order: each full buffer as it is handed
//   over, and a direct write only after everything before it;
// - once a write is refused, nothing more is written, so that what reached
//   the output is a prefix of the text.
#pragma once

#include <cstddef>
#include <sys/uio.h>

#include "stream/output_stream.hpp"

namespace gridmorph {

class StreamBuffer {
 public:
  // Writes all of a piece of text out; false when the system refused.
  using Sink = bool (*)(const char* data, std::size_t size);
  // Writes the first `size` bytes of `count` pieces in order, all of them
  // or false as Sink.
  using PiecesSink = bool (*)(const iovec* pieces, int count, std::size_t size);

  using Buffer = char[OUTPUT_BUFFER_SIZE];

  constexpr StreamBuffer(Sink sink, Buffer& buffer, PiecesSink pieces_sink = nullptr)
      : sink_(sink), pieces_sink_(pieces_sink), buffer_(buffer) {}
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  // Where the text goes on, and how much more the buffer holds.
  char* free_space() { return buffer_ + used_; }
  std::size_t room() const { return OUTPUT_BUFFER_SIZE - used_; }
  void commit(std::size_t size) { used_ += size; }
  // Writes out what the buffer holds; false when a write was refused, now
  // or earlier.  Uses write calls only, so that a signal handler may call it.
  bool flush();
  // Writes `size` bytes straight after everything before them.
  bool write_directly(const char* data, std::size_t size);
  // ...and the first `size` bytes of `count` pieces so, in one gathered
  // write where the pieces sink takes them so (needs one).
  bool write_directly(const iovec* pieces, int count, std::size_t size);

 private:
  Sink sink_;
  PiecesSink pieces_sink_;
  Buffer& buffer_;
  std::size_t used_ = 0;
  bool refused_ = false;
};

}  // namespace gridmorph
