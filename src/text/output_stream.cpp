#include "text/output_stream.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/checks.hpp"
#include "base/endings.hpp"

namespace gridmorph {
namespace {

char buffer[OUTPUT_BUFFER_SIZE];
std::size_t used = 0;
bool refused = false;

// Whatever ends the run completes this buffer first.
[[maybe_unused]] const bool completed_by_every_ending = (complete_output_with(out_flush), true);

// Writes all bytes to standard output, waiting out interruptions and a
// non-blocking descriptor that is momentarily full.
bool write_all(const char* data, std::size_t size) {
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

void flush_or_fail() {
  size_pipe_once();
  if (!out_flush()) fatal_output_error();
}

}  // namespace

bool out_flush() {
  if (refused) return false;
  if (used > 0 && !write_all(buffer, used)) refused = true;
  used = 0;
  return !refused;
}

void out_write(std::string_view bytes) {
  if (bytes.size() > OUTPUT_BUFFER_SIZE - used) {
    flush_or_fail();
    if (bytes.size() > OUTPUT_BUFFER_SIZE) {
      if (!write_all(bytes.data(), bytes.size())) {
        refused = true;
        fatal_output_error();
      }
      return;
    }
  }
  std::memcpy(buffer + used, bytes.data(), bytes.size());
  used += bytes.size();
}

char* out_reserve(std::size_t size) {
  GRIDMORPH_CHECK(size <= OUTPUT_BUFFER_SIZE, "out_reserve asked for more than the output buffer holds");
  if (size > OUTPUT_BUFFER_SIZE - used) flush_or_fail();
  return buffer + used;
}

void out_commit(std::size_t size) { used += size; }

}  // namespace gridmorph
