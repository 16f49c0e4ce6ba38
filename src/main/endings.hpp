// How a run ends: the functions below, and fatal_output_error for a refused
// write (declared with the output stream, which calls it).  Each completes
// standard output first, then writes its own text and ends the process with
// its fixed status.  A run any of whose output was refused ends with the
// write error 38 instead, after its own text, whatever ended it.  None of
// them allocates, so a signal handler may end the run through them too.
#pragma once

#include <string_view>

#include "base/shared_facts.hpp"

namespace gridmorph {

// Unit numbers that fatal diagnostics name.
inline constexpr int PLOT_UNIT = 11;
inline constexpr int COORD_UNIT = 22;
inline constexpr int STDOUT_UNIT = 6;
inline constexpr int INTERNAL_READ_UNIT = -5;
inline constexpr std::string_view INTERNAL_READ_FILE = "Internal List-Directed Read";
inline constexpr std::string_view STDOUT_FILE = "stdout";

// Error numbers of the fatal input/output errors.
enum IoError : int {
  PERMISSION_DENIED = facts::PERMISSION_DENIED,
  END_OF_FILE_DURING_READ = facts::END_OF_FILE_DURING_READ,
  FILE_NOT_FOUND = facts::FILE_NOT_FOUND,
  OPEN_FAILURE = facts::OPEN_FAILURE,
  NON_EXISTENT_RECORD = facts::NON_EXISTENT_RECORD,
  ERROR_DURING_WRITE = facts::ERROR_DURING_WRITE,
  ERROR_DURING_READ = facts::ERROR_DURING_READ,
  NO_SUCH_DEVICE = facts::NO_SUCH_DEVICE,
  FILE_NAME_ERROR = facts::FILE_NAME_ERROR,
  LIST_IO_SYNTAX_ERROR = facts::LIST_IO_SYNTAX_ERROR,
  INPUT_CONVERSION_ERROR = facts::INPUT_CONVERSION_ERROR,
};

#ifdef GRIDMORPH_IN_PROCESS_ENDINGS
// The fuzzing build ends a run by throwing this instead of ending the
// process, so that one process can run many inputs.
struct ProcessEnd {
  int status;
};
#endif

[[noreturn]] void normal_end();
[[noreturn]] void quiet_exit(int status);
[[noreturn]] void message_stop(std::string_view text);
[[noreturn]] void fatal_io_error(int number, int unit, std::string_view file);

}  // namespace gridmorph
