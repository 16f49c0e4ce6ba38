#include "stream/block_reservation.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "stream/aligned_writes.hpp"

#ifdef __linux__
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

namespace gridmorph {
namespace {

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

#ifdef __linux__
// The file system's number in statfs's f_type.
constexpr long EXT4_MAGIC = 0xEF53;

// The one reservation of the run, used by the writing thread alone.  A
// signal handler that writes in the middle of an update sees an end not
// yet moved on, and at worst reserves a range again, which changes nothing.
struct Reserving {
  BlockReservation state;
  int fd = -1;
  std::uint64_t window = 0;
  // The file offset of the text byte number `text_begin`.
  std::uint64_t file_begin = 0;
  std::uint64_t text_begin = 0;
  bool begun = false;
};
Reserving reserving;
#endif

}  // namespace

FileRange blocks_to_reserve(const BlockReservation& reservation, std::uint64_t begin, std::uint64_t size,
                            std::uint64_t window) {
  if (!reservation.on || size == 0) return {};
  if (saturating_sum(begin, size) <= reservation.reserved_end) return {};
  const std::uint64_t from = std::max(reservation.reserved_end, begin);
  const std::uint64_t to = std::min(reservation.text_end, saturating_sum(begin, window));
  if (to <= from) return {};
  return {from, to - from};
}

#ifdef __linux__

void begin_block_reservation(int fd, std::uint64_t text_position, std::uint64_t remaining, std::uint64_t window) {
  if (reserving.begun) return;
  reserving.begun = true;
  // A file appended to takes each write at its end as it stands then,
  // which another process may move meanwhile (a log rotated by copy and
  // truncate): blocks reserved from where the end stood would lie past the
  // new end for good.  So an appended file is not reserved.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return;
  struct statfs file_system {};
  std::uint64_t offset = 0;
  if (!next_write_offset(fd, &offset)) return;
  if (::fstatfs(fd, &file_system) != 0 || file_system.f_type != EXT4_MAGIC) return;
  reserving.fd = fd;
  reserving.window = window;
  reserving.file_begin = offset;
  reserving.text_begin = text_position;
  reserving.state = {true, reserving.file_begin, saturating_sum(reserving.file_begin, remaining)};
}

void reserve_blocks_for_write(std::uint64_t text_position, std::uint64_t size) {
  if (!reserving.state.on || text_position < reserving.text_begin) return;
  const std::uint64_t begin = saturating_sum(reserving.file_begin, text_position - reserving.text_begin);
  const FileRange range = blocks_to_reserve(reserving.state, begin, size, reserving.window);
  if (range.length == 0) return;
  // The size kept, so the file holds only what was written.  errno is
  // left as it was: a signal handler may be writing here.
  const int saved_errno = errno;
  if (::fallocate(reserving.fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(range.offset),
                  static_cast<off_t>(range.length)) == 0)
    reserving.state.reserved_end = range.offset + range.length;
  else
    reserving.state.on = false;
  errno = saved_errno;
}

#else

void begin_block_reservation(int, std::uint64_t, std::uint64_t, std::uint64_t) {}
void reserve_blocks_for_write(std::uint64_t, std::uint64_t) {}

#endif

}  // namespace gridmorph
