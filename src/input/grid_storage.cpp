#include "input/grid_storage.hpp"

#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "main/endings.hpp"
#include "text/output_stream.hpp"

namespace gridmorph {
namespace {

// An empty grid still gets a valid block of its own.
std::uint64_t mapped_size(std::uint64_t bytes) { return bytes > 0 ? bytes : 1; }

void* fresh_pages(std::uint64_t bytes) {
  void* block = ::mmap(nullptr, mapped_size(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

// What a fault on the mapped grid means, and the texts to report it with,
// prepared beforehand: the handler may only write them out.
enum class MappedGridPhase { READING, READ };
volatile std::sig_atomic_t mapped_grid_phase = static_cast<int>(MappedGridPhase::READING);
char changed_grid_diagnostic[4096];
std::size_t changed_grid_diagnostic_length = 0;
constexpr char SHORT_GRID_TEXT[] = "ERROR: not sufficient input data in plt file!\n";

void write_to_stderr(const char* text, std::size_t length) {
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text, length);
}

// A mapped page whose part of the file cannot be read faults on access.
// While the grid is being read (every page touched once, before any value
// line) that is the read error of a grid value, with its message stop.  Once
// read, only a file truncated during the run can fault: what was formed so
// far goes out, then the fatal read error 39.
void on_unreadable_grid(int) {
  const bool complete = out_emergency_flush();
  if (mapped_grid_phase == static_cast<int>(MappedGridPhase::READING) && complete) {
    write_to_stderr(SHORT_GRID_TEXT, sizeof SHORT_GRID_TEXT - 1);
    ::_exit(0);
  }
  write_to_stderr(changed_grid_diagnostic, changed_grid_diagnostic_length);
  ::_exit(complete ? ERROR_DURING_READ : ERROR_DURING_WRITE);
}

}  // namespace

GridMapping allocate_grid(std::uint64_t bytes) {
  // Fresh pages straight from the system: nothing is cleared or touched
  // here, so a grid that the file cannot fill costs no memory, and a size the
  // system will not grant is refused at once.
  void* block = fresh_pages(bytes);
  if (block == nullptr) return {};
  // Huge pages where the system offers them: far fewer first touches.
  ::madvise(block, mapped_size(bytes), MADV_HUGEPAGE);
  return {static_cast<float*>(block), block, mapped_size(bytes)};
}

bool grid_storage_available(std::uint64_t bytes) {
  void* block = fresh_pages(bytes);
  if (block == nullptr) return false;
  ::munmap(block, mapped_size(bytes));
  return true;
}

GridMapping map_grid(int fd, std::uint64_t offset, std::uint64_t bytes, const std::string& path) {
  const std::uint64_t length = offset + bytes;
  void* start = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (start == MAP_FAILED) return {};
  const std::string diagnostic = formatted_diagnostic(ERROR_DURING_READ, PLOT_UNIT, path);
  changed_grid_diagnostic_length = std::min(diagnostic.size(), sizeof changed_grid_diagnostic);
  std::memcpy(changed_grid_diagnostic, diagnostic.data(), changed_grid_diagnostic_length);
  struct sigaction action {};
  action.sa_handler = on_unreadable_grid;
  ::sigaction(SIGBUS, &action, nullptr);

  // Reading the grid: one touch of every page shows that the whole file
  // can be read, before any value line is formed.
  mapped_grid_phase = static_cast<int>(MappedGridPhase::READING);
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const volatile char* bytes_of_file = static_cast<const char*>(start);
  for (std::uint64_t at = 0; at < length; at += page) (void)bytes_of_file[at];
  (void)bytes_of_file[length - 1];
  // Past the end of a file, the rest of its last page reads as zeros rather
  // than faulting: the file must still be long enough now that it is read.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || static_cast<std::uint64_t>(status.st_size) < length)
    message_stop("ERROR: not sufficient input data in plt file!");
  mapped_grid_phase = static_cast<int>(MappedGridPhase::READ);
  return {reinterpret_cast<float*>(static_cast<char*>(start) + offset), start, length};
}

void release_grid(const GridMapping& grid) {
  if (grid.start != nullptr) ::munmap(grid.start, grid.length);
}

}  // namespace gridmorph
