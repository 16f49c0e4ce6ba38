// Storage for GRIDDATA, reserved once at its exact size.
//
// Where the plot file holds the whole grid, the grid is the file itself,
// mapped into memory: the values are used where the system already keeps
// them, with no fresh memory to clear and no copy.  Otherwise the storage is
// fresh pages that are not touched before the values are read into them.
#pragma once

#include <cstdint>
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

// Runs read_part(), which reads the mapped grid, in a helper thread: a
// fault on the grid returns false here instead of ending the run from this
// thread, which must not end it while the main thread is forming output.
// The main thread then reads the same part and meets the fault itself.
bool read_grid_in_helper(void (*read_part)(const void* context), const void* context);

template <typename ReadPart>
bool read_grid_in_helper(const ReadPart& read_part) {
  return read_grid_in_helper([](const void* context) { (*static_cast<const ReadPart*>(context))(); }, &read_part);
}

}  // namespace gridmorph
