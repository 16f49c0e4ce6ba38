// The physical limit of the main job: writes BYTES bytes of cube-like text
// from memory to standard output with large write calls, by one thread.
//   bench_write_reference BYTES [--write SIZE] [--from SIZE] [--reserve [WINDOW]] > FILE
// --write: the bytes of each write (1 MiB);
// --from: the memory the writes take their bytes from in turn: the write's
//   size (the default) is one cache-hot block, 20 MiB a ring as large as
//   gridmorph's on eight processors (32 buffers of 650 KB);
// --reserve: reserves the file's blocks ahead of the writes as gridmorph
//   does, through its own code (where standard output is a file on ext4),
//   in windows of WINDOW bytes (gridmorph's own by default).
// Sizes are bytes, or with a suffix K or M (KiB, MiB).
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "stream/block_reservation.hpp"

namespace {

unsigned long long size_argument(const char* text) {
  char* end = nullptr;
  unsigned long long size = std::strtoull(text, &end, 10);
  if (*end == 'K') size <<= 10;
  if (*end == 'M') size <<= 20;
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const unsigned long long total = size_argument(argv[1]);
  std::size_t write_size = std::size_t{1} << 20;
  std::size_t from = 0;
  bool reserve = false;
  std::uint64_t window = gridmorph::BLOCK_RESERVATION_WINDOW;
  for (int a = 2; a < argc; ++a) {
    const std::string_view option = argv[a];
    const bool valued = a + 1 < argc && argv[a + 1][0] != '-';
    if (option == "--write" && valued) write_size = size_argument(argv[++a]);
    else if (option == "--from" && valued) from = size_argument(argv[++a]);
    else if (option == "--reserve") {
      reserve = true;
      if (valued) window = size_argument(argv[++a]);
    } else {
      return 2;
    }
  }
  if (write_size == 0) return 2;
  // Whole writes in a ring of at least one.
  from = from < write_size ? write_size : from / write_size * write_size;
  std::vector<char> ring(from);
  const char line[] = "  0.12345E-03  0.12345E-03  0.12345E-03  0.12345E-03  0.12345E-03  0.12345E-03\n";
  for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = line[i % (sizeof line - 1)];
  if (reserve) gridmorph::begin_block_reservation(STDOUT_FILENO, 0, total, window);
  unsigned long long done = 0;
  std::size_t at = 0;
  while (done < total) {
    const std::size_t size = total - done < write_size ? static_cast<std::size_t>(total - done) : write_size;
    if (reserve) gridmorph::reserve_blocks_for_write(done, size);
    const char* data = ring.data() + at;
    std::size_t left = size;
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, data, left);
      if (n <= 0) return 1;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    done += size;
    at = (at + write_size) % ring.size();
  }
  return 0;
}
