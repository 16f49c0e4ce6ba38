#include "input/grid_storage.hpp"

#include <sys/mman.h>

namespace gridmorph {
namespace {

// An empty grid still gets a valid block of its own.
std::uint64_t mapped_size(std::uint64_t bytes) { return bytes > 0 ? bytes : 1; }

}  // namespace

float* allocate_grid(std::uint64_t bytes) {
  // Fresh pages straight from the system: nothing is zero-filled or touched
  // here, so a grid that the file cannot fill costs no memory, and a size
  // the system will not grant is refused at once.
  void* block = ::mmap(nullptr, mapped_size(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : static_cast<float*>(block);
}

void release_grid(float* grid, std::uint64_t bytes) { ::munmap(grid, mapped_size(bytes)); }

}  // namespace gridmorph
