/*
 * Gives each fuzz run files to read and puts the process back in order afterwards, since many runs
 * share it.
 */
#include "harness_files.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "base/fp_environment.hpp"

namespace harness {

void prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  char directory[] = "/tmp/gridmorph-fuzz-XXXXXX";
  if (::mkdtemp(directory) == nullptr || ::chdir(directory) != 0) std::abort();
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  gridmorph::set_run_arithmetic();
}

void write_file(const char* name, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  while (size > 0) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

int first_free_descriptor() {
  const int fd = ::open("/dev/null", O_RDONLY);
  ::close(fd);
  // Already closed again: the number only marks where the run's own descriptors will start, as
  // open takes the lowest free one.
  return fd;
}

void clean_up(int first) {
  // A run opens at most the plot and the coord file.
  for (int fd = first; fd < first + 4; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) ::close(fd);
  if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) {  // the endings close it
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    // With descriptor 1 free, open may return 1 itself; closing it then would undo the repair.
    if (null != STDOUT_FILENO) ::close(null);
  }
}

}  // namespace harness
