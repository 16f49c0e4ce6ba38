#include "stream/output_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/checks.hpp"
#include "base/endings.hpp"
#include "base/grid_storage.hpp"
#include "stream/aligned_writes.hpp"
#include "stream/block_reservation.hpp"
#include "stream/stream_buffer.hpp"

namespace gridmorph {
namespace {

// The bytes written out so far, and where in the text the value lines
// begin (none yet: every byte so far is text read from no grid).
std::uint64_t written = 0;
std::uint64_t value_text_begins = UINT64_MAX;
// The end of the text formed before the last check that found the plot
// file whole: it goes out even once the file is found cut.
std::uint64_t checked_text_end = 0;

// Writes the first `size` bytes of `count` pieces (at most OUT_PIECES_MAX)
// to standard output, in order, waiting out interruptions and a
// non-blocking descriptor that is momentarily full: one write call where
// they lie in one piece, else gathered writes, each going on from where
// the last one stopped, partway through a piece as may be.  The file's
// blocks are reserved ahead first, where they are.
bool write_pieces(const iovec* pieces, int count, std::size_t size) {
  GRIDMORPH_CHECK(count >= 0 && count <= OUT_PIECES_MAX, "more pieces in one write than a write takes");
  reserve_blocks_for_write(written, size);
  // What is still to go: the pieces' bytes up to `size`, none empty.
  iovec left[OUT_PIECES_MAX];
  int pieces_left = 0;
  std::size_t taken = 0;
  for (int i = 0; i < count && taken < size; ++i) {
    const std::size_t length = std::min(pieces[i].iov_len, size - taken);
    if (length > 0) left[pieces_left++] = {pieces[i].iov_base, length};
    taken += length;
  }
  GRIDMORPH_CHECK(taken == size, "fewer bytes in the pieces than asked to write");
  iovec* next = left;
  while (pieces_left > 0) {
    const ssize_t n = pieces_left == 1 ? ::write(STDOUT_FILENO, next->iov_base, next->iov_len)
                                       : ::writev(STDOUT_FILENO, next, pieces_left);
    if (n > 0) {
      written += static_cast<std::uint64_t>(n);
      for (auto done = static_cast<std::size_t>(n); done > 0;) {
        const std::size_t here = std::min(done, next->iov_len);
        next->iov_base = static_cast<char*>(next->iov_base) + here;
        next->iov_len -= here;
        done -= here;
        if (next->iov_len == 0) {
          ++next;
          --pieces_left;
        }
      }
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
// file still holds the whole grid, checked before each write (a gathered
// write as a whole); where not, only the text before them (the header and
// atom lines, read from no grid) and the text formed before the last check
// that found the file whole (the tail of a piece held back for alignment)
// is written, and nothing after, as after a refused write (the ending then
// tells the two apart).
bool write_all_pieces(const iovec* pieces, int count, std::size_t size) {
  if (grid_file_holds_grid()) {
    // Every piece handed over was formed before this check, the part held
    // back for the next write (past the last aligned offset) too: text of
    // the whole file, which still goes out once the file is found cut, so
    // that the output ends in whole lines.
    std::uint64_t formed = 0;
    for (int p = 0; p < count; ++p) formed += pieces[p].iov_len;
    checked_text_end = std::max(checked_text_end, written + formed);
    return write_pieces(pieces, count, size);
  }
  const std::uint64_t sound_end = std::max(value_text_begins, checked_text_end);
  if (written < sound_end)
    write_pieces(pieces, count, static_cast<std::size_t>(std::min<std::uint64_t>(size, sound_end - written)));
  return false;
}

bool write_all(const char* data, std::size_t size) {
  const iovec piece{const_cast<char*>(data), size};
  return write_all_pieces(&piece, 1, size);
}

StreamBuffer::Buffer buffer;
constinit StreamBuffer stream(write_all, buffer, write_all_pieces);

// Where standard output is a regular file, the file offset of the text
// byte number `aligned_text_begin` (out_expect_remaining): the value lines'
// writes are then aligned in the file (stream/aligned_writes.hpp).
bool aligned_writes = false;
bool alignment_known = false;
std::uint64_t aligned_file_begin = 0;
std::uint64_t aligned_text_begin = 0;

// The bytes the buffer holds now, and the text byte number after them.
std::uint64_t buffered_bytes() { return OUTPUT_BUFFER_SIZE - stream.room(); }
std::uint64_t text_after_buffer() { return written + buffered_bytes(); }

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

// The bytes buffered come before the text still to be written.
std::size_t out_text_write_size(std::size_t available, bool to_the_end) {
  if (!aligned_writes) return available;
  return static_cast<std::size_t>(aligned_write_size(aligned_file_begin + (text_after_buffer() - aligned_text_begin),
                                                     available, WRITE_ALIGNMENT, to_the_end));
}

void out_write_text_pieces(const iovec* pieces, int count, std::size_t size) {
  size_pipe_once();
  if (!stream.write_directly(pieces, count, size)) end_for_unwritten_text();
}

void out_begin_value_lines() { value_text_begins = text_after_buffer(); }

// The buffer's text goes out first, from the next byte written.
void out_expect_remaining(std::uint64_t bytes) {
  begin_block_reservation(STDOUT_FILENO, written, buffered_bytes() + bytes);
  if (alignment_known) return;
  alignment_known = true;
  aligned_writes = next_write_offset(STDOUT_FILENO, &aligned_file_begin);
  aligned_text_begin = written;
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
