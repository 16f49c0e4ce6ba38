// The output stream's buffers, and which thread writes them out.
//
// The thread that forms the text (the producer) fills one buffer at a time
// and hands it over when the next piece of text does not fit.  Alone, it
// writes each buffer as it hands it over, through one buffer of
// OUTPUT_BUFFER_SIZE bytes, as any buffered stream does.  With a writer (the
// helper thread, while the value lines are formed), the same memory is
// SLOTS buffers, and the producer goes on filling the next one while the
// writer writes out those handed over: the system's copy of the text into a
// file or pipe then runs beside the formatting, not after it.  (More memory
// would cost its first touches; docs/performance.md has the measurements.)
//
// The protocol, checked in debug and sanitizer builds:
// - buffers are numbered in the order handed over; buffer n lies in slot
//   (n - base_) % slots_, of OUTPUT_BUFFER_SIZE / slots_ bytes, and is
//   filled only once buffer n - slots_ is written: handed_ - written_ <
//   slots_;
// - they are written in that order, one at a time, each by one thread: a
//   thread takes buffer n by moving claimed_ from n to n + 1 while written_
//   is n, and written_ becomes n + 1 when its write is done;
// - once a write is refused, nothing more is written (the buffers are
//   passed over), so that what reached the output is a prefix of the text;
// - slots_ and base_ change only while no writer is there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/doorbell.hpp"
#include "text/output_stream.hpp"

namespace gridmorph {

class BufferRing {
 public:
  static constexpr std::int64_t SLOTS = OUTPUT_SLOTS;
  static constexpr std::size_t SLOT_SIZE = OUTPUT_RESERVE_MAX;
  // Writes all of a buffer out; false when the system refused.
  using Sink = bool (*)(const char* data, std::size_t size);

  using Buffers = char[OUTPUT_BUFFER_SIZE];

  constexpr BufferRing(Sink sink, Buffers& buffers) : sink_(sink), buffers_(buffers) {}
  BufferRing(const BufferRing&) = delete;
  BufferRing& operator=(const BufferRing&) = delete;

  // The producer's side.  Where the current buffer goes on, and how much
  // more it holds.
  char* free_space() { return start(handed_.load()) + used_; }
  std::size_t room() const { return slot_size_ - used_; }
  // What a buffer holds: OUTPUT_BUFFER_SIZE, or SLOT_SIZE once a writer
  // has been there.
  std::size_t capacity() const { return slot_size_; }
  void commit(std::size_t size) { used_ += size; }
  // Hands the current buffer over, and returns once the next one may be
  // filled; false when a write was refused, now or earlier.
  bool hand_over();
  // Writes out everything handed over and the current buffer.  Waits by
  // sleeping in short steps, so that a signal handler may call it.
  bool flush();
  // Writes `size` bytes straight after everything before them.
  bool write_directly(const char* data, std::size_t size);

  // From now until the writer ends, a writer thread writes out the
  // buffers handed over; hand_over rings `writer_bell` for it.
  void begin_writing_behind(Doorbell& writer_bell);

  // The writer's side.  Writes out the next buffer handed over; false when
  // none is waiting or another thread is writing.
  bool write_next();
  // The writer stops: the producer writes what is left.
  void end_writing_behind();

 private:
  std::int64_t slot(std::int64_t buffer) const { return (buffer - base_) % slots_; }
  char* start(std::int64_t buffer) const {
    return buffers_ + static_cast<std::size_t>(slot(buffer)) * slot_size_;
  }
  // Hands over the current buffer, whose slot is free by the protocol.
  void hand_over_current();
  // Writes out every buffer handed over, waiting out a write of the
  // writer's still under way.
  void write_out_handed_over();

  Sink sink_;
  Buffers& buffers_;
  std::size_t sizes_[SLOTS] = {};
  std::size_t used_ = 0;  // of the current buffer: the producer's alone
  std::int64_t slots_ = 1;
  std::size_t slot_size_ = OUTPUT_BUFFER_SIZE;
  std::int64_t base_ = 0;
  std::atomic<std::int64_t> handed_{0};
  std::atomic<std::int64_t> claimed_{0};
  std::atomic<std::int64_t> written_{0};
  std::atomic<bool> refused_{false};
  std::atomic<bool> writer_there_{false};
  Doorbell* writer_bell_ = nullptr;
  Doorbell producer_bell_;  // rung by each write done and by the writer's end
};

}  // namespace gridmorph
