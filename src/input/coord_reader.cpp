#include "input/coord_reader.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "base/endings.hpp"
#include "base/stop_messages.hpp"
#include "input/coord_lines.hpp"
#include "input/elements.hpp"
#include "input/file_names.hpp"
#include "input/free_form.hpp"
#include "stream/record_writing.hpp"

namespace gridmorph {
namespace {

constexpr const char* COORD_NAME = "coord";

std::string coord_full_path() { return full_path_name(COORD_NAME, current_directory().value_or("")); }

// The fatal error number for a failed open of the coord file, by errno.
int coord_open_error(int system_error) {
  switch (system_error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return PERMISSION_DENIED;
    case ENOENT:
      return FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
      return FILE_NAME_ERROR;
    case ENXIO:
    case ENODEV:
      return NO_SUCH_DEVICE;
    default:
      return OPEN_FAILURE;
  }
}

// Non-blocking, so that a FIFO opens at once and a read with no writer ends
// like the end of a file.
constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// An existing coord file (a link to one included): read-write, or read-only
// where writing it is not allowed.  The file is never written.
int open_existing_coord_file() {
  const int fd = ::open(COORD_NAME, O_RDWR | OPEN_FLAGS);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) return ::open(COORD_NAME, O_RDONLY | OPEN_FLAGS);
  return fd;
}

// A missing coord file is created empty, only as a new file of the current
// directory: never through a symbolic link, whose target may lie anywhere.
// A dangling link "coord" is a coord file that cannot be opened, as if
// missing and not to be created (its target left alone); something that
// appears under the name meanwhile is opened as an existing file.
int open_coord_file() {
  int fd = open_existing_coord_file();
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(COORD_NAME, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | OPEN_FLAGS, 0666);
    if (fd < 0 && errno == EEXIST) fd = open_existing_coord_file();
  }
  if (fd < 0) fatal_io_error(coord_open_error(errno), COORD_UNIT, coord_full_path());
  return fd;
}

[[noreturn]] void report_missing_marker() {
  write_list_record({MISSING_MARKER_MESSAGE.text});
  message_stop(MISSING_MARKER_MESSAGE);
}

// Both arrays at their exact size, zero-filled so that a coordinate the line
// leaves out reads as 0.
void allocate_atoms(SharedValues& values, std::int64_t count) {
  const auto n = static_cast<std::uint64_t>(count);
  std::uint64_t xyz_bytes = 0;
  std::uint64_t charge_bytes = 0;
  if (__builtin_mul_overflow(n, std::uint64_t{3 * sizeof(double)}, &xyz_bytes) ||
      __builtin_mul_overflow(n, std::uint64_t{sizeof(std::int32_t)}, &charge_bytes))
    message_stop(ATOMS_MEMORY_MESSAGE);
  if (!values.XYZ.allocate(xyz_bytes) || !values.CHARGE.allocate(charge_bytes)) message_stop(ATOMS_MEMORY_MESSAGE);
}

// LINE with its leading blanks removed, then the free-form read.
void parse_atom_line(std::string_view line, std::array<double, 3>& xyz, std::array<char, ELEMCHAR_LENGTH>& ELEMCHAR) {
  const std::size_t first = line.find_first_not_of(' ');
  line.remove_prefix(first == std::string_view::npos ? line.size() : first);
  if (const int error = free_form_read(line, xyz, ELEMCHAR))
    fatal_io_error(error, INTERNAL_READ_UNIT, INTERNAL_READ_FILE);
}

// ELEMCHAR with its leading blanks moved to the end.
std::array<char, ELEMCHAR_LENGTH> left_adjusted(const std::array<char, ELEMCHAR_LENGTH>& text) {
  std::array<char, ELEMCHAR_LENGTH> adjusted;
  adjusted.fill(' ');
  const auto first = std::find_if(text.begin(), text.end(), [](char c) { return c != ' '; });
  std::copy(first, text.end(), adjusted.begin());
  return adjusted;
}

}  // namespace

void read_coord_file(SharedValues& values) {
  auto reader = std::make_unique<LineReader>();
  reader->fd = open_coord_file();

  // First pass: find the group and count its atom lines.
  if (!find_marker(*reader)) report_missing_marker();
  std::int64_t count = 0;
  std::string_view line;
  while (next_atom_line(*reader, line)) ++count;
  allocate_atoms(values, count);

  // Second pass over the same lines.  Should the file have changed in
  // between, no more than the counted atoms are stored.
  if (::lseek(reader->fd, 0, SEEK_SET) != 0) fatal_io_error(ERROR_DURING_READ, COORD_UNIT, coord_full_path());
  restart_lines(*reader);
  if (!find_marker(*reader)) report_missing_marker();
  std::array<char, ELEMCHAR_LENGTH> ELEMCHAR;
  ELEMCHAR.fill('\0');  // matches no element before the first atom line
  std::int64_t i = 0;
  while (i < count && next_atom_line(*reader, line)) {
    std::array<double, 3> xyz{};
    parse_atom_line(line, xyz, ELEMCHAR);
    ELEMCHAR = left_adjusted(ELEMCHAR);
    std::copy(xyz.begin(), xyz.end(), values.XYZ.data() + 3 * i);
    elem(std::string_view(ELEMCHAR.data(), 2), values.CHARGE[i]);
    ++i;
  }
  values.atom_count = i;
  ::close(reader->fd);
}

}  // namespace gridmorph
