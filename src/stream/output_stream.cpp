#include "stream/output_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/checks.hpp"
#include "base/endings.hpp"
#include "base/grid_storage.hpp"
#include "stream/block_reservation.hpp"
#include "stream/stream_buffer.hpp"

namespace gridmorph {
namespace {

// The bytes written out so far, and where in the text the value lines
// begin (none yet: every byte so far is text read from no grid).
std::uint64_t written = 0;
std::uint64_t value_text_begins = UINT64_MAX;

// Writes all bytes to standard output, waiting out interruptions and a
// non-blocking descriptor that is momentarily full; the file's blocks are
// reserved ahead first, where they are.
bool write_bytes(const char* data, std::size_t size) {
  reserve_blocks_for_write(written, size);
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      written += static_cast<std::uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waiter{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&waiter, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

// Every piece of text goes out through here, from the one thread that
// writes.  Text formed from a mapped grid whose file has been cut since may
// hold zeros the file never held, so the value lines go out only while the
// file still holds the whole grid; where not, only the text before them
// (the header and atom lines, read from no grid) is written, and nothing
// after, as after a refused write (the ending then tells the two apart).
bool write_all(const char* data, std::size_t size) {
  if (grid_file_holds_grid()) return write_bytes(data, size);
  if (written < value_text_begins) write_bytes(data, std::min<std::uint64_t>(size, value_text_begins - written));
  return false;
}

StreamBuffer::Buffer buffer;
constinit StreamBuffer stream(write_all, buffer);

NextPendingPiece next_pending = nullptr;
void* pending_context = nullptr;

// Whatever ends the run completes the output first.
[[maybe_unused]] const bool completed_by_every_ending = (complete_output_with(out_flush), true);

// A pipe holds 64 KiB by default, so each 1 MiB write to a pipe on standard
// output would wait on the reader sixteen times.  Before the first large
// write, a pipe is made as large as the buffer (the most an unprivileged
// process may ask for by default); where the system has no such setting or
// refuses, it stays as it is.  Small outputs never get here.
bool pipe_sized = false;

void size_pipe_once() {
  if (pipe_sized) return;
  pipe_sized = true;
#ifdef F_SETPIPE_SZ
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode))
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, static_cast<int>(OUTPUT_BUFFER_SIZE));
#endif
}

// Text that did not go out: refused by the system (error 38), or held
// back because the plot file was found cut (error 39).
[[noreturn]] void end_for_unwritten_text() {
  if (grid_file_found_cut()) end_for_cut_grid_file();
  fatal_output_error();
}

void flush_or_fail() {
  size_pipe_once();
  if (!stream.flush()) end_for_unwritten_text();
}

}  // namespace

// Text held back for a cut file is not a refused write.
bool out_flush() {
  bool taken = stream.flush();
  const char* data = nullptr;
  std::size_t size = 0;
  while (taken && next_pending != nullptr && next_pending(pending_context, &data, &size))
    taken = stream.write_directly(data, size);
  return taken || grid_file_found_cut();
}

void out_write_out() { flush_or_fail(); }

void out_begin_value_lines() { value_text_begins = written + (OUTPUT_BUFFER_SIZE - stream.room()); }

// The buffer's text goes out first, from the next byte written.
void out_expect_remaining(std::uint64_t bytes) {
  const std::uint64_t buffered = OUTPUT_BUFFER_SIZE - stream.room();
  begin_block_reservation(STDOUT_FILENO, written, buffered + bytes);
}

void out_write(std::string_view bytes) {
  if (bytes.size() > stream.room()) {
    flush_or_fail();
    if (bytes.size() > OUTPUT_BUFFER_SIZE) {
      if (!stream.write_directly(bytes.data(), bytes.size())) end_for_unwritten_text();
      return;
    }
  }
  std::memcpy(stream.free_space(), bytes.data(), bytes.size());
  stream.commit(bytes.size());
}

char* out_reserve(std::size_t size) {
  GRIDMORPH_CHECK(size <= OUTPUT_RESERVE_MAX, "out_reserve asked for more than an output buffer holds");
  if (size > stream.room()) flush_or_fail();
  return stream.free_space();
}

void out_commit(std::size_t size) { stream.commit(size); }

void out_write_text(const char* data, std::size_t size) {
  size_pipe_once();
  if (!stream.write_directly(data, size)) end_for_unwritten_text();
}

void out_pend(NextPendingPiece next, void* context) {
  next_pending = next;
  pending_context = context;
}

bool out_takes_any_write_sizes() {
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) != 0 || !S_ISSOCK(status.st_mode)) return true;
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(STDOUT_FILENO, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

}  // namespace gridmorph
