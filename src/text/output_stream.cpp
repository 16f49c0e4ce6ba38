#include "text/output_stream.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "main/endings.hpp"

namespace gridmorph {
namespace {

char buffer[OUTPUT_BUFFER_SIZE];
std::size_t used = 0;
bool refused = false;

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

void flush_or_fail() {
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
#if GRIDMORPH_CHECKED_BUILD
  if (size > OUTPUT_BUFFER_SIZE) {
    static constexpr char TOO_LARGE[] = "gridmorph: out_reserve asked for more than the output buffer holds\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, TOO_LARGE, sizeof TOO_LARGE - 1);
    std::abort();
  }
#endif
  if (size > OUTPUT_BUFFER_SIZE - used) flush_or_fail();
  return buffer + used;
}

void out_commit(std::size_t size) { used += size; }

}  // namespace gridmorph
