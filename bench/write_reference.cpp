// The physical limit of the main job: writes BYTES bytes of cube-like text
// from memory to standard output with large write calls.
//   bench_write_reference BYTES > FILE
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  unsigned long long remaining = std::strtoull(argv[1], nullptr, 10);
  std::vector<char> block(1 << 20);
  const char line[] = "  0.12345E-03  0.12345E-03  0.12345E-03  0.12345E-03  0.12345E-03  0.12345E-03\n";
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = line[i % (sizeof line - 1)];
  while (remaining > 0) {
    const std::size_t size = remaining < block.size() ? remaining : block.size();
    const ssize_t n = ::write(STDOUT_FILENO, block.data(), size);
    if (n <= 0) return 1;
    remaining -= static_cast<unsigned long long>(n);
  }
  return 0;
}
