#include "base/grid_storage.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <setjmp.h>
#include <system_error>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/endings.hpp"
#include "base/processors.hpp"
#include "base/stop_messages.hpp"

namespace gridmorph {
namespace {

// An empty grid still gets a valid block of its own.
std::uint64_t mapped_size(std::uint64_t bytes) { return bytes > 0 ? bytes : 1; }

void* fresh_pages(std::uint64_t bytes) {
  void* block = ::mmap(nullptr, mapped_size(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

// What a fault on the mapped grid means.  The handler ends the run through
// the ordinary endings, which allocate nothing; the file's name is kept
// here beforehand.
enum class MappedGridPhase { READING, READ };
volatile std::sig_atomic_t mapped_grid_phase = static_cast<int>(MappedGridPhase::READING);
char mapped_grid_path[PATH_MAX];
std::size_t mapped_grid_path_length = 0;
// While the grid is being read: the mapped file and the length the grid
// needs, so that a fault can tell a file cut since it was mapped from a
// file of full length whose page could not be read.
volatile std::sig_atomic_t reading_fd = -1;
std::uint64_t reading_length = 0;

// Where a fault on the mapped grid returns to in a helper thread that is
// reading it (none in the main thread): see read_grid_stopping_at_fault.
thread_local sigjmp_buf* grid_fault_return = nullptr;

// The watch on the file of the mapped grid in use: a descriptor of its own
// (-1: none watched), the length the grid needs and the version of the file
// it was read from.  Set before any helper thread starts and cleared after
// the last has ended; read by whichever thread writes output.
std::atomic<int> watched_fd{-1};
std::atomic<std::uint64_t> watched_length{0};
std::atomic<std::int64_t> watched_seconds{0};
std::atomic<std::int64_t> watched_nanoseconds{0};
std::atomic<std::int64_t> watched_changed_seconds{0};
std::atomic<std::int64_t> watched_changed_nanoseconds{0};
std::atomic<bool> cut_found{false};
// The mapped grid's bytes, [mapped_begin, mapped_end), while it is watched:
// the only memory release_grid_pages gives back.
std::atomic<std::uintptr_t> mapped_begin{0};
std::atomic<std::uintptr_t> mapped_end{0};

void stop_watching() {
  mapped_begin.store(0);
  mapped_end.store(0);
  const int fd = watched_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  cut_found.store(false);
}

// Whether the file mapped for reading has become shorter than the grid
// (it held the whole grid when it was mapped).  Safe in a signal handler.
bool reading_file_cut() noexcept {
  struct stat status {};
  return ::fstat(reading_fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) < reading_length;
}

// A mapped page whose part of the file cannot be read faults on access.
// While the grid is being read (every page touched once, before any value
// line) that is the read error of a grid value, with its message stop,
// unless the file has been cut since it was mapped: a cut, as below.  Once
// read, only a file cut during the run can fault: the fatal read error 39,
// after the text written before (none formed since: it may hold zeros read
// from the cut page).  The cut stays one even if the file grows back
// meanwhile (a part read again would read whatever fills the file then), so
// nothing more is written, whichever thread met it.
void on_unreadable_grid(int) {
  const bool read = mapped_grid_phase == static_cast<int>(MappedGridPhase::READ);
  if (read) cut_found.store(true);
  if (grid_fault_return != nullptr) siglongjmp(*grid_fault_return, 1);
  if (!read && !reading_file_cut()) message_stop(SHORT_GRID_MESSAGE);
  end_for_cut_grid_file();
}

// (Not inlined: its loop must stay out of the function that sets a return
// point for faults, whose variables a fault would leave undefined.)
[[gnu::noinline]] void touch_pages(const char* bytes, std::uint64_t from, std::uint64_t to,
                                   std::uint64_t page) noexcept {
  const volatile char* touched = bytes;
  for (std::uint64_t at = from; at < to; at += page) (void)touched[at];
}

// Touches every page of the first `length` bytes and the last byte.  The
// first touch of a page costs far more than reading it (docs/performance.md
// has the figures), so the bytes are split into `threads` equal parts, each but the
// first touched by a helper thread of its own.  A part that a helper cannot
// read (or that no thread could be started for) is touched again by this
// thread once every helper is done, and this thread then meets the fault
// and ends the run.
constexpr int TOUCH_THREADS_MAX = 64;

void touch_pages(const char* bytes, std::uint64_t length, std::uint64_t page, int threads) {
  threads = std::clamp(threads, 1, TOUCH_THREADS_MAX);
  const auto part_start = [&](int part) {
    const std::uint64_t share = length / static_cast<std::uint64_t>(threads);
    return part == threads ? length : share * static_cast<std::uint64_t>(part) / page * page;
  };
  std::thread helpers[TOUCH_THREADS_MAX];
  bool read[TOUCH_THREADS_MAX] = {};
  for (int part = 1; part < threads; ++part) {
    try {
      helpers[part] = std::thread([&, part] {
        const std::uint64_t from = part_start(part), to = part_start(part + 1);
        const auto touch_part = [bytes, from, to, page]() noexcept { touch_pages(bytes, from, to, page); };
        read[part] = read_grid_stopping_at_fault(touch_part);
      });
    } catch (const std::system_error&) {  // no thread to be had: this thread touches the part
      break;
    }
  }
  touch_pages(bytes, 0, part_start(1), page);
  for (int part = 1; part < threads; ++part)
    if (helpers[part].joinable()) helpers[part].join();
  for (int part = 1; part < threads; ++part)
    if (!read[part]) touch_pages(bytes, part_start(part), part_start(part + 1), page);
  touch_pages(bytes, length - 1, length, page);
}

}  // namespace

bool file_version(int fd, FileVersion& version) noexcept {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  version = {static_cast<std::uint64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
             static_cast<std::int64_t>(status.st_mtim.tv_nsec), static_cast<std::int64_t>(status.st_ctim.tv_sec),
             static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
  return true;
}

bool file_holds_since(int fd, std::uint64_t length, const FileVersion& read) noexcept {
  FileVersion now;
  return file_version(fd, now) && now.size >= length && now.modified_seconds == read.modified_seconds &&
         now.modified_nanoseconds == read.modified_nanoseconds && now.changed_seconds == read.changed_seconds &&
         now.changed_nanoseconds == read.changed_nanoseconds;
}

bool grid_file_holds_grid() noexcept {
  if (cut_found.load()) return false;
  const int fd = watched_fd.load();
  if (fd < 0 || file_holds_since(fd, watched_length.load(), {0, watched_seconds.load(), watched_nanoseconds.load(), watched_changed_seconds.load(),
                                                    watched_changed_nanoseconds.load()}))
    return true;
  cut_found.store(true);
  return false;
}

bool grid_file_found_cut() noexcept { return cut_found.load(); }

void end_for_cut_grid_file() {
  fatal_io_error(ERROR_DURING_READ, PLOT_UNIT, std::string_view(mapped_grid_path, mapped_grid_path_length));
}

bool read_grid_stopping_at_fault(void (*read_part)(const void* context) noexcept, const void* context) {
  sigjmp_buf fault;
  if (sigsetjmp(fault, 1) != 0) {
    grid_fault_return = nullptr;
    return false;
  }
  grid_fault_return = &fault;
  read_part(context);
  grid_fault_return = nullptr;
  return true;
}

void release_grid_pages(const void* first, std::uint64_t bytes) noexcept {
  const std::uintptr_t begin = mapped_begin.load(), end = mapped_end.load();
  const auto from = reinterpret_cast<std::uintptr_t>(first);
  if (begin == 0 || from < begin || from > end || bytes > end - from) return;
  // Whole pages only: the pages at either end hold values of the parts
  // beside this one, which may still be read.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t low = (from + page - 1) / page * page, high = (from + bytes) / page * page;
  if (low < high) ::madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED);
}

GridStorage allocate_grid(std::uint64_t bytes) {
  // Fresh pages straight from the system: nothing is cleared or touched
  // here, so a grid that the file cannot fill costs no memory, and a size the
  // system will not grant is refused at once.
  void* block = fresh_pages(bytes);
  if (block == nullptr) return {};
#ifdef MADV_HUGEPAGE
  // Huge pages where the system offers them: far fewer first touches.
  ::madvise(block, mapped_size(bytes), MADV_HUGEPAGE);
#endif
  return {static_cast<float*>(block), block, mapped_size(bytes)};
}

bool grid_storage_available(std::uint64_t bytes) {
  void* block = fresh_pages(bytes);
  if (block == nullptr) return false;
  ::munmap(block, mapped_size(bytes));
  return true;
}

GridStorage map_grid(int fd, std::uint64_t offset, std::uint64_t bytes, const std::string& path) {
  const std::uint64_t length = offset + bytes;
  // No MAP_POPULATE: it maps every page within this call, on this thread
  // alone, where the page touches below share the work with a helper.
  void* start = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (start == MAP_FAILED) return {};
  mapped_grid_path_length = std::min(path.size(), sizeof mapped_grid_path);
  std::memcpy(mapped_grid_path, path.data(), mapped_grid_path_length);
  struct sigaction action {};
  action.sa_handler = on_unreadable_grid;
  ::sigaction(SIGBUS, &action, nullptr);

  // Reading the grid: one touch of every page shows that the whole file
  // can be read, before any value line is formed.
  mapped_grid_phase = static_cast<int>(MappedGridPhase::READING);
  reading_fd = fd;
  reading_length = length;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const char* bytes_of_file = static_cast<const char*>(start);
  const auto values = static_cast<std::int64_t>(bytes / sizeof(float));
  touch_pages(bytes_of_file, length, page, run_threads(values));
  // Past the end of a file, the rest of its last page reads as zeros rather
  // than faulting: the file must still be long enough now that it is read
  // (it was when mapped: shorter now, it has been cut).  The values are read
  // from this version of the file on.
  FileVersion version;
  if (!file_version(fd, version)) message_stop(SHORT_GRID_MESSAGE);
  if (version.size < length) end_for_cut_grid_file();
  // The watch's own descriptor; without one, the grid is read instead.
  const int watch = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (watch < 0) {
    ::munmap(start, length);
    return {};
  }
  mapped_grid_phase = static_cast<int>(MappedGridPhase::READ);
  stop_watching();
  watched_length.store(length);
  watched_seconds.store(version.modified_seconds);
  watched_nanoseconds.store(version.modified_nanoseconds);
  watched_changed_seconds.store(version.changed_seconds);
  watched_changed_nanoseconds.store(version.changed_nanoseconds);
  watched_fd.store(watch);
  mapped_begin.store(reinterpret_cast<std::uintptr_t>(start) + offset);
  mapped_end.store(reinterpret_cast<std::uintptr_t>(start) + length);
  return {reinterpret_cast<float*>(static_cast<char*>(start) + offset), start, length, true};
}

GridStorage::GridStorage(GridStorage&& other) noexcept
    : values_(std::exchange(other.values_, nullptr)),
      start_(std::exchange(other.start_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      watched_(std::exchange(other.watched_, false)) {}

GridStorage& GridStorage::operator=(GridStorage&& other) noexcept {
  if (this != &other) {
    GridStorage released(std::move(*this));
    values_ = std::exchange(other.values_, nullptr);
    start_ = std::exchange(other.start_, nullptr);
    length_ = std::exchange(other.length_, 0);
    watched_ = std::exchange(other.watched_, false);
  }
  return *this;
}

GridStorage::~GridStorage() {
  if (watched_) stop_watching();
  if (start_ != nullptr) ::munmap(start_, length_);
}

}  // namespace gridmorph
