// Storage for GRIDDATA, reserved once at its exact size.
//
// Where the plot file holds the whole grid, the grid is the file itself,
// mapped into memory: the values are used where the system already keeps
// them, with no fresh memory to clear and no copy.  Otherwise the storage is
// fresh pages that are not touched before the values are read into them.
#pragma once

#include <cstdint>
#include <setjmp.h>
#include <string>

namespace gridmorph {

struct GridMapping {
  float* values = nullptr;
  void* start = nullptr;  // the whole mapping, for its release
  std::uint64_t length = 0;
};

// Fresh storage of `bytes` (0 allowed); values is nullptr when the memory
// cannot be obtained.
GridMapping allocate_grid(std::uint64_t bytes);

// Whether `bytes` of storage could be obtained now: the same test as
// allocate_grid, without keeping anything.
bool grid_storage_available(std::uint64_t bytes);

// The grid in the open file `fd` at byte `offset`, mapped read-only; values
// is nullptr when the file cannot be mapped.  A later read error (the file
// shrinking under the run) ends the run with error 39 naming `path`.
GridMapping map_grid(int fd, std::uint64_t offset, std::uint64_t bytes, const std::string& path);

void release_grid(const GridMapping& grid);

// Where a fault on the mapped grid returns to in a thread that sets it,
// instead of ending the run there: a helper thread reading the grid must
// not end the run while the main thread is forming output.  The main
// thread then reads the same values and meets the fault itself.
extern thread_local sigjmp_buf* grid_fault_return;

}  // namespace gridmorph
