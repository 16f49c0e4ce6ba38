/*
 * Ends the run, in one order for each ending: standard output is flushed and closed, the ending's
 * text, if it has one, goes to standard error, and the process ends with a status. Output comes
 * first because _exit flushes no buffers and because a failed flush or close changes what is
 * reported. After complete_output nothing more can go to standard output.
 */
#include "main/endings.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

#include "text/output_stream.hpp"

namespace gridmorph {
namespace {

constexpr std::string_view DIAGNOSTIC_TAG = "gridmorph";

struct ErrorText {
  int number;
  std::string_view text;
};

constexpr ErrorText ERROR_TEXTS[] = {
    {PERMISSION_DENIED, "permission to access file denied"},
    {END_OF_FILE_DURING_READ, "end-of-file during read"},
    {FILE_NOT_FOUND, "file not found"},
    {OPEN_FAILURE, "open failure"},
    {NON_EXISTENT_RECORD, "attempt to access non-existent record"},
    {ERROR_DURING_WRITE, "error during write"},
    {ERROR_DURING_READ, "error during read"},
    {NO_SUCH_DEVICE, "no such device"},
    {FILE_NAME_ERROR, "file name specification error"},
    {LIST_IO_SYNTAX_ERROR, "list-directed I/O syntax error"},
    {INPUT_CONVERSION_ERROR, "input conversion error"},
};

// A number without an entry gets the general text, so a diagnostic is never left without one.
std::string_view error_text(int number) {
  for (const ErrorText& entry : ERROR_TEXTS)
    if (entry.number == number) return entry.text;
  return "input/output error";
}

// Returns false when the text could not be written.
bool write_to_stderr(std::string_view text) {
  const char* data = text.data();
  std::size_t size = text.size();
  // A write may take only part of the text, so the loop goes on from the first byte not yet
  // written; an interrupted call is repeated.
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes out standard output and closes it, so that a failure the system
// reports only at the close is seen as well.
bool complete_output() {
  bool complete = out_flush();
  // The close is tried even after a failed flush. EBADF means the descriptor was not open, which
  // by itself does not count as lost output.
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF) complete = false;
  return complete;
}

[[noreturn]] void end_process(int status) {
#ifdef GRIDMORPH_IN_PROCESS_ENDINGS
  throw ProcessEnd{status};
#else
  ::_exit(status);
#endif
}

[[noreturn]] void end_with_lost_output() {
  write_to_stderr(formatted_diagnostic(ERROR_DURING_WRITE, STDOUT_UNIT, STDOUT_FILE));
  end_process(ERROR_DURING_WRITE);
}

}  // namespace

// For a refused write this gives "gridmorph: severe (38): error during write, unit 6, file stdout"
// and a newline.
std::string formatted_diagnostic(int number, int unit, std::string_view file) {
  std::string line;
  line.append(DIAGNOSTIC_TAG).append(": severe (").append(std::to_string(number)).append("): ");
  line.append(error_text(number)).append(", unit ").append(std::to_string(unit));
  line.append(", file ").append(file).append("\n");
  return line;
}

void normal_end() { quiet_exit(0); }

void quiet_exit(int status) {
  if (!complete_output()) end_with_lost_output();
  end_process(status);
}

void message_stop(std::string_view text) {
  const bool complete = complete_output();
  std::string line(text);
  line.push_back('\n');
  // The text is the only sign of the failure (the status is 0): if it
  // cannot be written either, the run must not look like a success.
  const bool reported = write_to_stderr(line);
  // Lost output outranks the message's own status, but is handled only after the message has been
  // written, so both texts appear.
  if (!complete) end_with_lost_output();
  end_process(reported ? 0 : ERROR_DURING_WRITE);
}

void fatal_io_error(int number, int unit, std::string_view file) {
  const bool complete = complete_output();
  write_to_stderr(formatted_diagnostic(number, unit, file));
  // When the error is itself the write error, as from fatal_output_error, the line above has
  // already said so and is not repeated.
  if (!complete && number != ERROR_DURING_WRITE)
    write_to_stderr(formatted_diagnostic(ERROR_DURING_WRITE, STDOUT_UNIT, STDOUT_FILE));
  end_process(number);
}

void fatal_output_error() { fatal_io_error(ERROR_DURING_WRITE, STDOUT_UNIT, STDOUT_FILE); }

}  // namespace gridmorph
