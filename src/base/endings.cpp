#include "base/endings.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <unistd.h>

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

std::string_view error_text(int number) {
  for (const ErrorText& entry : ERROR_TEXTS)
    if (entry.number == number) return entry.text;
  return "input/output error";
}

// Returns false when the text could not be written.
bool write_to_stderr(std::string_view text) {
  const char* data = text.data();
  std::size_t size = text.size();
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One line for standard error, assembled in place and written with one
// call where it fits: no allocation, so that the endings may also run in a
// signal handler.
class StderrLine {
 public:
  StderrLine& operator<<(std::string_view text) {
    while (!text.empty()) {
      if (used_ == sizeof buffer_) send_buffered();
      const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
    return *this;
  }
  StderrLine& operator<<(int number) {
    char digits[std::numeric_limits<int>::digits10 + 2];  // a sign and every digit
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
  }
  // Ends the line; false when any of it could not be written.
  bool send() {
    *this << "\n";
    send_buffered();
    return written_;
  }

 private:
  void send_buffered() {
    written_ = write_to_stderr(std::string_view(buffer_, used_)) && written_;
    used_ = 0;
  }
  char buffer_[512];
  std::size_t used_ = 0;
  bool written_ = true;
};

bool write_diagnostic(int number, int unit, std::string_view file) {
  return (StderrLine() << DIAGNOSTIC_TAG << ": severe (" << number << "): " << error_text(number) << ", unit "
                       << unit << ", file " << file)
      .send();
}

constinit OutputCompletion output_completion = nullptr;

// Writes out standard output and closes it, so that a failure the system
// reports only at the close is seen as well.  False when any record of the
// run was refused, now or earlier.
bool complete_output() {
  bool complete = output_completion == nullptr || output_completion();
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

// The last step of every ending, after its own text: a run that lost any
// of its output ends with the write error 38, whatever ended it, and the
// last line on standard error says so.
[[noreturn]] void end_with(int status, bool output_complete) {
  if (!output_complete) {
    write_diagnostic(ERROR_DURING_WRITE, STDOUT_UNIT, STDOUT_FILE);
    end_process(ERROR_DURING_WRITE);
  }
  end_process(status);
}

}  // namespace

void complete_output_with(OutputCompletion completion) { output_completion = completion; }

void normal_end() { quiet_exit(0); }

void quiet_exit(int status) { end_with(status, complete_output()); }

void message_stop(const StopMessage& stop) {
  const bool complete = complete_output();
  (StderrLine() << stop.text).send();
  end_with(stop.status, complete);
}

void fatal_io_error(int number, int unit, std::string_view file) {
  const bool complete = complete_output();
  write_diagnostic(number, unit, file);
  end_with(number, complete);
}

void fatal_output_error() {
  complete_output();
  end_with(ERROR_DURING_WRITE, false);
}

}  // namespace gridmorph
