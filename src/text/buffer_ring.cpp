#include "text/buffer_ring.hpp"

#include <ctime>

#include "base/checks.hpp"

namespace gridmorph {
namespace {

// A short sleep, as a signal handler may take one.
void pause_briefly() {
  const timespec step{0, 20'000};
  ::nanosleep(&step, nullptr);
}

}  // namespace

void BufferRing::hand_over_current() {
  const std::int64_t buffer = handed_.load();
  GRIDMORPH_CHECK(buffer - written_.load() < slots_, "a buffer filled in a slot that is not yet written out");
  sizes_[slot(buffer)] = used_;
  used_ = 0;
  handed_.store(buffer + 1);
}

void BufferRing::write_out_handed_over() {
  while (written_.load() < handed_.load())
    if (!write_next()) pause_briefly();  // the writer's write, under way
}

bool BufferRing::hand_over() {
  hand_over_current();
  if (writer_there_.load()) writer_bell_->ring();
  // Alone (or once the writer has ended), the producer writes each buffer
  // at once; with a writer, it goes on as soon as the next slot is free.
  for (;;) {
    const std::uint32_t rings = producer_bell_.rings();
    if (!writer_there_.load()) {
      write_out_handed_over();
      break;
    }
    if (handed_.load() - written_.load() < slots_) break;
    producer_bell_.wait(rings);
  }
  return !refused_.load();
}

bool BufferRing::flush() {
  if (used_ > 0) hand_over_current();
  write_out_handed_over();
  return !refused_.load();
}

bool BufferRing::write_directly(const char* data, std::size_t size) {
  if (!flush()) return false;
  if (!sink_(data, size)) refused_.store(true);
  return !refused_.load();
}

void BufferRing::begin_writing_behind(Doorbell& writer_bell) {
  GRIDMORPH_CHECK(!writer_there_.load(), "a second writer");
  GRIDMORPH_CHECK(handed_.load() == written_.load(), "writing behind begun with buffers waiting");
  if (slots_ == 1) {
    // The text so far stays where it is, in the first slot, where it fits;
    // otherwise it goes out first.
    if (used_ > SLOT_SIZE) {
      hand_over_current();
      write_out_handed_over();
    }
    base_ = handed_.load();
    slots_ = SLOTS;
    slot_size_ = SLOT_SIZE;
  }
  writer_bell_ = &writer_bell;
  writer_there_.store(true);
}

bool BufferRing::write_next() {
  std::int64_t buffer = written_.load();
  if (buffer >= handed_.load() || !claimed_.compare_exchange_strong(buffer, buffer + 1)) return false;
  GRIDMORPH_CHECK(written_.load() == buffer, "buffers written out of order or two at a time");
  if (!refused_.load() && !sink_(start(buffer), sizes_[slot(buffer)])) refused_.store(true);
  written_.store(buffer + 1);
  producer_bell_.ring();
  return true;
}

void BufferRing::end_writing_behind() {
  writer_there_.store(false);
  producer_bell_.ring();
}

}  // namespace gridmorph
