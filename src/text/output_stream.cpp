#include "text/output_stream.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/checks.hpp"
#include "base/endings.hpp"
#include "base/grid_storage.hpp"
#include "text/buffer_ring.hpp"

namespace gridmorph {
namespace {

// Writes all bytes to standard output, waiting out interruptions and a
// non-blocking descriptor that is momentarily full.  Every buffer goes out
// through here, from whichever thread writes it; text formed from a mapped
// grid whose file has been cut since may hold zeros the file never held, so
// it goes out only while the file still holds the whole grid.  Where not,
// nothing is written and the ring passes over every later buffer, as after
// a refused write (the ending then tells the two apart).
bool write_all(const char* data, std::size_t size) {
  if (!grid_file_holds_grid()) return false;
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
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

BufferRing::Buffers buffers;
constinit BufferRing ring(write_all, buffers);

// Whatever ends the run completes the buffers first.
[[maybe_unused]] const bool completed_by_every_ending = (complete_output_with(out_flush), true);

// A pipe holds 64 KiB by default, so each 1 MiB write to a pipe on standard
// output would wait on the reader sixteen times.  Before the first full
// buffer goes out, a pipe is made as large as the buffer (the most an
// unprivileged process may ask for by default); where the system has no
// such setting or refuses, it stays as it is.  Small outputs never get here.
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

// A buffer that did not go out: refused by the system (error 38), or held
// back because the plot file was found cut (error 39).
[[noreturn]] void end_for_unwritten_buffer() {
  if (grid_file_found_cut()) end_for_cut_grid_file();
  fatal_output_error();
}

void hand_over_or_fail() {
  size_pipe_once();
  if (!ring.hand_over()) end_for_unwritten_buffer();
}

}  // namespace

// A buffer held back for a cut file is not a refused write.
bool out_flush() { return ring.flush() || grid_file_found_cut(); }

void out_write_out() {
  if (!ring.flush()) end_for_unwritten_buffer();
}

void out_write(std::string_view bytes) {
  if (bytes.size() > ring.room()) {
    hand_over_or_fail();
    if (bytes.size() > ring.capacity()) {
      if (!ring.write_directly(bytes.data(), bytes.size())) end_for_unwritten_buffer();
      return;
    }
  }
  std::memcpy(ring.free_space(), bytes.data(), bytes.size());
  ring.commit(bytes.size());
}

char* out_reserve(std::size_t size) {
  GRIDMORPH_CHECK(size <= OUTPUT_RESERVE_MAX, "out_reserve asked for more than an output buffer holds");
  if (size > ring.room()) hand_over_or_fail();
  return ring.free_space();
}

void out_commit(std::size_t size) { ring.commit(size); }

// A socket only where it carries a stream: on a datagram or sequenced-packet
// socket each write is a message, and the buffers written behind are
// smaller than those written alone, so the messages would differ.
bool out_takes_writing_behind() {
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) != 0) return false;
  if (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) return true;
  int type = 0;
  socklen_t length = sizeof type;
  return S_ISSOCK(status.st_mode) && ::getsockopt(STDOUT_FILENO, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
         type == SOCK_STREAM;
}

void out_begin_writing_behind(Doorbell& writer_bell) { ring.begin_writing_behind(writer_bell); }

bool out_write_handed_over() { return ring.write_next(); }

void out_end_writing_behind() { ring.end_writing_behind(); }

}  // namespace gridmorph
