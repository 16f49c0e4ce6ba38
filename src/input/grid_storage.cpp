#include "input/grid_storage.hpp"

#include <cstdlib>

namespace gridmorph {

float* allocate_grid(std::uint64_t bytes) {
  // Large blocks come straight from the system as fresh pages: nothing is
  // zero-filled or touched here.
  return static_cast<float*>(std::malloc(bytes > 0 ? bytes : 1));
}

void release_grid(float* grid, std::uint64_t) { std::free(grid); }

}  // namespace gridmorph
