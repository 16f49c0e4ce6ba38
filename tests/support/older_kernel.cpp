// Loaded with LD_PRELOAD into gridmorph-batch's Python, to run it as on a
// kernel older than Linux 3.11 (such as EL7's 3.10): the pidfd_open system
// call (5.3), which Python makes through syscall(), and memfd_create (3.17)
// fail with ENOSYS, and openat with O_TMPFILE (3.11) fails as such a kernel
// fails it (it does not know the flag, and sees a directory opened for
// writing: EISDIR); every other call goes through.  Each refusal appends a line to the file
// named by GRIDMORPH_REFUSALS_TO, if set, so that a test can tell the
// refusal took effect.  LD_PRELOAD is taken out of the environment at load,
// so that the programs the batch starts (gridmorph, perhaps built with a
// sanitizer that must be loaded first) run without it.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434  // the same number on every architecture
#endif

namespace {

__attribute__((constructor)) void leave_the_children_alone() { unsetenv("LD_PRELOAD"); }

// Notes the refusal of CALL (a text ending with a newline); -1 with ERROR.
template <std::size_t length>
int refuse(const char (&call)[length], int error = ENOSYS) {
  if (const char* path = std::getenv("GRIDMORPH_REFUSALS_TO")) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!write(fd, call, length - 1);
      close(fd);
    }
  }
  errno = error;
  return -1;
}

// openat, or openat64 (the name Python calls), refusing O_TMPFILE.
template <typename Openat>
int open_refusing_tmpfile(Openat& cache, const char* name, int directory, const char* path, int flags, va_list more) {
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(more, mode_t) : 0;
  if ((flags & O_TMPFILE) == O_TMPFILE) return refuse("O_TMPFILE\n", EISDIR);
  if (cache == nullptr) cache = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, name));
  return cache(directory, path, flags, mode);
}

using OpenatFunction = int (*)(int, const char*, int, ...);
OpenatFunction real_openat = nullptr;
OpenatFunction real_openat64 = nullptr;

}  // namespace

extern "C" long syscall(long number, ...) {
  va_list arguments;
  va_start(arguments, number);
  long values[6];
  for (long& value : values) value = va_arg(arguments, long);
  va_end(arguments);
  if (number == SYS_pidfd_open) return refuse("pidfd_open\n");
  using Syscall = long (*)(long, ...);
  static const auto real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
  return real(number, values[0], values[1], values[2], values[3], values[4], values[5]);
}

extern "C" int memfd_create(const char*, unsigned int) { return refuse("memfd_create\n"); }

extern "C" int openat(int directory, const char* path, int flags, ...) {
  va_list more;
  va_start(more, flags);
  const int fd = open_refusing_tmpfile(real_openat, "openat", directory, path, flags, more);
  va_end(more);
  return fd;
}

extern "C" int openat64(int directory, const char* path, int flags, ...) {
  va_list more;
  va_start(more, flags);
  const int fd = open_refusing_tmpfile(real_openat64, "openat64", directory, path, flags, more);
  va_end(more);
  return fd;
}
