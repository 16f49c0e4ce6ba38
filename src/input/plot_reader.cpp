#include "input/plot_reader.hpp"

#include <bit>
#include <limits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/endings.hpp"
#include "base/grid_storage.hpp"
#include "base/little_endian.hpp"
#include "base/shared_facts.hpp"
#include "base/stop_messages.hpp"
#include "input/file_names.hpp"
#include "stream/record_writing.hpp"

namespace gridmorph {
namespace {

constexpr std::uint64_t HEADER_RECORDS = 11;
constexpr std::uint64_t RECORD_BYTES = 4;

constexpr std::string_view INCOMPLETE_FILE = "Sorry, incomplete input file, please check the file length.";

[[noreturn]] void report_not_found(std::string_view name) {
  write_list_record({"Sorry, file name ", name});
  write_list_record({" not found. Please check file name and retry."});
  quiet_exit(facts::PLOT_FILE_NOT_FOUND);
}

[[noreturn]] void report_and_exit(std::string_view message, int status) {
  write_list_record({message});
  quiet_exit(status);
}

// Reads up to `size` bytes at `offset`; returns how many were read before the
// end of the file, or -1 when the system reports an error.
std::int64_t read_at(int fd, void* data, std::uint64_t size, std::uint64_t offset) {
  auto* p = static_cast<unsigned char*>(data);
  std::uint64_t got = 0;
  while (got < size) {
    const std::uint64_t chunk = std::min<std::uint64_t>(size - got, std::uint64_t{1} << 30);
    const ssize_t n = ::pread(fd, p + got, chunk, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

// Reads the grid's records into fresh storage, in large blocks: the file
// order is the storage order, and the bytes stay as the file holds them.
// `whole`: the version of the file, where it held the whole grid when the
// run checked it; a read that comes short, or a file that has shrunk or
// been written to by the time the read is done (the read may have taken
// zeros from a page being cut), is then a file cut under the run, not a
// file too short for its grid.
void read_grid_values(const PlotFile& plot, float* grid, std::uint64_t offset, std::uint64_t bytes,
                      const std::optional<FileVersion>& whole) {
  const std::int64_t result = read_at(plot.fd, grid, bytes, offset);
  if (result < 0) message_stop(SHORT_GRID_MESSAGE);
  auto got = static_cast<std::uint64_t>(result);
  if (whole && (got < bytes || !file_holds_since(plot.fd, offset + bytes, *whole)))
    fatal_io_error(ERROR_DURING_READ, PLOT_UNIT, plot.full_path);
  if (got % RECORD_BYTES != 0) {  // a last record cut short counts as read, zero-filled
    const std::uint64_t missing = RECORD_BYTES - got % RECORD_BYTES;
    std::memset(reinterpret_cast<unsigned char*>(grid) + got, 0, missing);
    got += missing;
  }
  if (got < bytes) message_stop(SHORT_GRID_MESSAGE);
}

}  // namespace

RecordStatus read_record(int fd, std::uint64_t record, std::uint32_t& raw) {
  unsigned char bytes[RECORD_BYTES] = {0, 0, 0, 0};
  const std::int64_t got = read_at(fd, bytes, RECORD_BYTES, (record - 1) * RECORD_BYTES);
  if (got < 0) return RecordStatus::SYSTEM_ERROR;
  if (got == 0) return RecordStatus::BEYOND_END;
  std::memcpy(&raw, bytes, RECORD_BYTES);
  raw = from_little_endian(raw);
  return RecordStatus::READ;
}

std::uint64_t grid_record_number(const std::array<std::int32_t, 3>& NX, std::uint64_t i, std::uint64_t j,
                                 std::uint64_t k) {
  const auto nx = static_cast<std::uint64_t>(NX[0]);
  const auto ny = static_cast<std::uint64_t>(NX[1]);
  return HEADER_RECORDS + 1 + (i - 1) + nx * ((j - 1) + ny * (k - 1));
}

std::optional<std::uint64_t> grid_byte_count(const std::array<std::int32_t, 3>& NX) {
  std::uint64_t bytes = RECORD_BYTES;
  for (std::int32_t count : NX) {
    const std::uint64_t extent = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    if (__builtin_mul_overflow(bytes, extent, &bytes)) return std::nullopt;
  }
  return bytes;
}

PlotFile open_and_check(std::string_view FILENAME, std::int32_t& type_code) {
  const std::string_view name = trim_blanks(FILENAME);
  if (name.empty()) report_not_found(name);
  const std::string path = expand_home(name, std::getenv("HOME"));
  const std::optional<std::string> directory = current_directory();
  if (!path.starts_with('/') && !directory) report_not_found(name);
  PlotFile plot{-1, full_path_name(path, directory.value_or(""))};
  if (plot.full_path.size() > FULL_PATH_MAX) report_not_found(name);

  // Non-blocking, so that a FIFO without a writer opens at once (its first
  // read then fails, as for any pipe); the flag means nothing to a plain file.
  plot.fd = ::open(plot.full_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (plot.fd < 0) report_not_found(name);
  struct stat status {};
  if (::fstat(plot.fd, &status) != 0 || S_ISDIR(status.st_mode)) report_not_found(name);

  std::uint32_t raw = 0;
  if (read_record(plot.fd, 1, raw) != RecordStatus::READ) report_and_exit(INCOMPLETE_FILE, facts::INCOMPLETE_PLOT_FILE);
  if (raw != 3) report_and_exit("Sorry, but this does not seem to be a file of plx/pvx type!", facts::NOT_A_PLOT_FILE);
  if (read_record(plot.fd, 2, raw) != RecordStatus::READ) report_and_exit(INCOMPLETE_FILE, facts::INCOMPLETE_PLOT_FILE);
  type_code = static_cast<std::int32_t>(raw);
  return plot;
}

void read_counts_and_extents(const PlotFile& plot, std::array<std::int32_t, 3>& NX, std::array<float, 6>& PLXDAT) {
  NX = {0, 0, 0};
  std::uint32_t raw = 0;
  // Records 3 and 4 are not checked: a count that cannot be read stays 0.
  if (read_record(plot.fd, 3, raw) == RecordStatus::READ) NX[2] = static_cast<std::int32_t>(raw);
  if (read_record(plot.fd, 4, raw) == RecordStatus::READ) NX[1] = static_cast<std::int32_t>(raw);
  if (read_record(plot.fd, 5, raw) != RecordStatus::READ) {
    report_and_exit("ERROR reading number of points ", facts::NO_POINT_COUNTS);
  }
  NX[0] = static_cast<std::int32_t>(raw);

  PLXDAT = {0, 0, 0, 0, 0, 0};
  // Records 6 to 11 hold zmin, zmax, ymin, ymax, xmin, xmax.
  constexpr std::size_t TARGET[6] = {2, 5, 1, 4, 0, 3};
  for (std::uint64_t r = 0; r < 6; ++r) {
    switch (read_record(plot.fd, 6 + r, raw)) {
      case RecordStatus::READ:
        PLXDAT[TARGET[r]] = std::bit_cast<float>(raw);
        break;
      case RecordStatus::BEYOND_END:
        fatal_io_error(NON_EXISTENT_RECORD, PLOT_UNIT, plot.full_path);
      case RecordStatus::SYSTEM_ERROR:
        fatal_io_error(ERROR_DURING_READ, PLOT_UNIT, plot.full_path);
    }
  }
}

void read_grid(PlotFile& plot, SharedValues& values) {
  const std::uint64_t GRID_OFFSET = (grid_record_number(values.NX, 1, 1, 1) - 1) * RECORD_BYTES;
  const std::optional<std::uint64_t> bytes = grid_byte_count(values.NX);
  if (!bytes || *bytes > std::numeric_limits<std::uint64_t>::max() - GRID_OFFSET)
    message_stop(GRID_MEMORY_MESSAGE);

  // A file that holds the whole grid is used in place: the storage test
  // first, so that a grid too large to be held ends exactly as it would with
  // fresh storage.
  struct stat status {};
  FileVersion version;
  const bool whole_grid_in_file = ::fstat(plot.fd, &status) == 0 && S_ISREG(status.st_mode) &&
                                  file_version(plot.fd, version) && version.size >= GRID_OFFSET + *bytes;
  std::optional<FileVersion> whole;
  if (whole_grid_in_file) whole = version;
  if (whole_grid_in_file && *bytes > 0) {
    if (!grid_storage_available(*bytes)) message_stop(GRID_MEMORY_MESSAGE);
    values.GRIDDATA = map_grid(plot.fd, GRID_OFFSET, *bytes, plot.full_path);
  }
  if (values.GRIDDATA.values() == nullptr) {
    values.GRIDDATA = allocate_grid(*bytes);
    if (values.GRIDDATA.values() == nullptr) message_stop(GRID_MEMORY_MESSAGE);
    read_grid_values(plot, values.GRIDDATA.values_to_fill(), GRID_OFFSET, *bytes, whole);
  }
  ::close(plot.fd);
  plot.fd = -1;
}

}  // namespace gridmorph
