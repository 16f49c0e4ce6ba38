#include "stream/aligned_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gridmorph {

std::uint64_t aligned_write_size(std::uint64_t offset, std::uint64_t available, std::uint64_t alignment,
                                 bool to_the_end) {
  if (to_the_end || alignment == 0) return available;
  const std::uint64_t end = offset + available;
  const std::uint64_t aligned_end = end - end % alignment;
  return aligned_end > offset ? aligned_end - offset : 0;
}

bool next_write_offset(int fd, std::uint64_t* offset) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  // Appended to, the file takes each write at its end wherever its offset
  // stands.  Were others to append to it meanwhile, this text would lie
  // further on than reckoned: only the writes' alignment and the blocks
  // reserved would be off, never the bytes.
  const off_t at = (flags & O_APPEND) != 0 ? status.st_size : ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  *offset = static_cast<std::uint64_t>(at);
  return true;
}

}  // namespace gridmorph
