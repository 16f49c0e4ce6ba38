/*
 * Sends buffered text, then any direct write, to the sinks in order; a refusal sticks, so later
 * calls return false without reaching a sink.
 */
#include "stream/stream_buffer.hpp"

#include "base/checks.hpp"

namespace gridmorph {

bool StreamBuffer::flush() {
  GRIDMORPH_CHECK(used_ <= OUTPUT_BUFFER_SIZE, "more text committed than the buffer holds");
  if (used_ > 0 && !refused_ && !sink_(buffer_, used_)) refused_ = true;
  // Emptied even after a refusal: the unsent text is dropped, never offered again.
  used_ = 0;
  return !refused_;
}

bool StreamBuffer::write_directly(const char* data, std::size_t size) {
  if (!flush()) return false;
  if (size > 0 && !sink_(data, size)) refused_ = true;
  return !refused_;
}

bool StreamBuffer::write_directly(const iovec* pieces, int count, std::size_t size) {
  GRIDMORPH_CHECK(pieces_sink_ != nullptr, "pieces written directly to a stream that has no pieces sink");
  if (!flush()) return false;
  if (size > 0 && !pieces_sink_(pieces, count, size)) refused_ = true;
  return !refused_;
}

}  // namespace gridmorph
