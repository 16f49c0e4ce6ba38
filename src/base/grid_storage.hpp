// Storage for GRIDDATA, reserved once at its exact size.
//
// Where the plot file holds the whole grid, the grid is the file itself,
// mapped into memory: the values are used where the system already keeps
// them, with no fresh memory to clear and no copy.  Otherwise the storage is
// fresh pages that are not touched before the values are read into them.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace gridmorph {

// GRIDDATA's storage, owned: given back to the system when its owner is
// destroyed or given other storage.
class GridStorage {
 public:
  GridStorage() = default;
  GridStorage(GridStorage&& other) noexcept;
  GridStorage& operator=(GridStorage&& other) noexcept;
  ~GridStorage();

  // The values, (x, y, z) with x fastest, as stored (little-endian); nullptr
  // when no storage could be had.
  const float* values() const { return values_; }
  // The same, to be filled: fresh storage only (a mapped file is read-only).
  float* values_to_fill() { return values_; }

 private:
  friend GridStorage allocate_grid(std::uint64_t bytes);
  friend GridStorage map_grid(int fd, std::uint64_t offset, std::uint64_t bytes, const std::string& path);
  GridStorage(float* values, void* start, std::uint64_t length) : values_(values), start_(start), length_(length) {}

  float* values_ = nullptr;
  void* start_ = nullptr;  // the whole mapping, for its release
  std::uint64_t length_ = 0;
};

// Fresh storage of `bytes` (0 allowed); values() is nullptr when the memory
// cannot be obtained.
GridStorage allocate_grid(std::uint64_t bytes);

// Whether `bytes` of storage could be obtained now: the same test as
// allocate_grid, without keeping anything.
bool grid_storage_available(std::uint64_t bytes);

// The grid in the open file `fd` at byte `offset`, mapped read-only; values()
// is nullptr when the file cannot be mapped.  A later read error (the file
// shrinking under the run) ends the run with error 39 naming `path`.
GridStorage map_grid(int fd, std::uint64_t offset, std::uint64_t bytes, const std::string& path);

// Runs read_part(), which reads the mapped grid, on the calling thread (a
// helper): a fault on the grid stops it and returns false here instead of
// ending the run from this thread, which must not end it while the main
// thread is forming output.  The main thread then reads the same part and
// meets the fault itself.
//
// A fault leaves read_part by siglongjmp, which unwinds nothing: no frame
// between here and the faulting read may own anything to release (a local
// with a destructor, a lock) or be inside malloc.  read_part and what it
// calls (the page touches; the slab gather: SlabSequence::gather_piece,
// gather_rows, gather_slab_rows, gather_slab_row) are therefore noexcept
// functions over raw pointers and integers, and the closures passed here
// must be trivially destructible and noexcept (checked below).
bool read_grid_stopping_at_fault(void (*read_part)(const void* context) noexcept, const void* context);

template <typename ReadPart>
bool read_grid_stopping_at_fault(const ReadPart& read_part) {
  static_assert(std::is_trivially_destructible_v<ReadPart>, "a fault would skip its destructor");
  static_assert(std::is_nothrow_invocable_v<const ReadPart&>, "read_part must be noexcept");
  return read_grid_stopping_at_fault(
      [](const void* context) noexcept { (*static_cast<const ReadPart*>(context))(); }, &read_part);
}

}  // namespace gridmorph
