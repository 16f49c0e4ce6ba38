// Storage for GRIDDATA, reserved once at its exact size.
//
// Where the plot file holds the whole grid, the grid is the file itself,
// mapped into memory: the values are used where the system already keeps
// them, with no fresh memory to clear and no copy.  Otherwise the storage is
// fresh pages that are not touched before the values are read into them.
//
// A mapped grid is the file as it is now, not a copy: while the value lines
// are formed from it, another program may cut the file.  The pages wholly
// past the new end then fault when read (SIGBUS, below), but the rest of
// the page that holds the new end reads as zeros, without a fault.  So the
// file is watched while its mapped grid is in use: before each write of
// output text, grid_file_holds_grid checks that the file still holds the
// whole grid, as it was when the grid was read: at least as long, and not
// written since (a cut grown back, zeros, has a new modification time).
// The system lowers a file's size before it clears the cut part of its last
// page, so text formed before a check that finds the file whole was formed
// from the file's own values; text formed since the cut is never written.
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
  // Whether the values are the plot file itself, mapped (else fresh
  // storage, the run's own copy).
  bool file_mapped() const { return watched_; }

 private:
  friend GridStorage allocate_grid(std::uint64_t bytes);
  friend GridStorage map_grid(int fd, std::uint64_t offset, std::uint64_t bytes, const std::string& path);
  GridStorage(float* values, void* start, std::uint64_t length, bool watched = false)
      : values_(values), start_(start), length_(length), watched_(watched) {}

  float* values_ = nullptr;
  void* start_ = nullptr;  // the whole mapping, for its release
  std::uint64_t length_ = 0;
  bool watched_ = false;  // its file watched until it is released
};

// Fresh storage of `bytes` (0 allowed); values() is nullptr when the memory
// cannot be obtained.
GridStorage allocate_grid(std::uint64_t bytes);

// Whether `bytes` of storage could be obtained now: the same test as
// allocate_grid, without keeping anything.
bool grid_storage_available(std::uint64_t bytes);

// The grid in the open file `fd` at byte `offset`, mapped read-only; values()
// is nullptr when the file cannot be mapped.  The file (a descriptor of its
// own: `fd` may be closed) is watched until the storage is released; a
// later read error or cut (the file shrinking under the run) ends the run
// with error 39 naming `path`.
GridStorage map_grid(int fd, std::uint64_t offset, std::uint64_t bytes, const std::string& path);

// Gives back to the system the pages of the mapped grid in use that lie
// wholly within the `bytes` from `first`: the process no longer holds them,
// and a later read of them maps them again from the file, as the system
// still keeps it (or faults: the file cut).  So a part of the grid no longer
// needed stops counting in the process's memory.  Anywhere else (a grid read
// into fresh storage, whose pages would come back as zeros, or memory that
// is no grid) it does nothing.
void release_grid_pages(const void* first, std::uint64_t bytes) noexcept;

// A version of an open file: its size, the time it was last written (cut,
// grown or written to: each sets a new one) and the time its status last
// changed, which no one can set back (a cut grown back and given its old
// modification time again still has a new one; so do chmod and a new link,
// which cannot be told from it).
struct FileVersion {
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
};

// The version of the open file `fd` now; false when the system cannot say.
bool file_version(int fd, FileVersion& version) noexcept;

// Whether the open file `fd` still holds its first `length` bytes as the
// version `read` had them: at least that long, and neither written nor
// changed in status since.
bool file_holds_since(int fd, std::uint64_t length, const FileVersion& read) noexcept;

// Whether the plot file still holds the whole of the mapped grid in use,
// unchanged since the grid was read (one fstat); true while no grid is
// watched.  Called before every write of output text, by whichever thread
// writes it, once that text is formed: false means that the text may hold
// zeros read from a cut file (or values of another version of it), and
// must not be written, nor anything after it; the run then ends through
// end_for_cut_grid_file.  Once false, false until the grid is released,
// even if the file grows back.  Allocates nothing and takes no lock: the
// ending of a fault (a signal handler) calls it too.
bool grid_file_holds_grid() noexcept;
// Whether grid_file_holds_grid has found the file cut or changed, or a
// thread has met a fault on the read grid (no system call).
bool grid_file_found_cut() noexcept;
// Ends the run as a plot file cut under it ends: the fatal read error 39
// naming the file, after the output written before the cut was found.
[[noreturn]] void end_for_cut_grid_file();

// Runs read_part(), which reads the mapped grid, on the calling thread (a
// helper): a fault on the grid stops it and returns false here instead of
// ending the run from this thread, which must not end it while the main
// thread is forming output.  The main thread then reads the same part and
// meets the fault itself.  Once the grid has been read (every page touched),
// such a fault counts as the cut it is (grid_file_holds_grid is false from
// then on), even if the file grows back before the main thread gets there.
//
// A fault leaves read_part by siglongjmp, which unwinds nothing: no frame
// between here and the faulting read may own anything to release (a local
// with a destructor, a lock) or be inside malloc.  read_part and what it
// calls (the page touches; the slab gather: ParallelValueLines::gather,
// gather_slab_rows, gather_slab_row, gather_grid_block) are therefore
// noexcept functions over raw pointers and integers, and the closures
// passed here must be trivially destructible and noexcept (checked below).
bool read_grid_stopping_at_fault(void (*read_part)(const void* context) noexcept, const void* context);

template <typename ReadPart>
bool read_grid_stopping_at_fault(const ReadPart& read_part) {
  static_assert(std::is_trivially_destructible_v<ReadPart>, "a fault would skip its destructor");
  static_assert(std::is_nothrow_invocable_v<const ReadPart&>, "read_part must be noexcept");
  return read_grid_stopping_at_fault(
      [](const void* context) noexcept { (*static_cast<const ReadPart*>(context))(); }, &read_part);
}

}  // namespace gridmorph
