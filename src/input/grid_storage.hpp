// Storage for GRIDDATA: reserved once at its exact size, never touched
// before the values are read into it.
#pragma once

#include <cstdint>

namespace gridmorph {

// nullptr when the memory cannot be obtained.  A size of 0 gives a valid,
// empty block.
float* allocate_grid(std::uint64_t bytes);
void release_grid(float* grid, std::uint64_t bytes);

}  // namespace gridmorph
