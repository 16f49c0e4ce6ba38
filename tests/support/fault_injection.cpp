// Loaded with LD_PRELOAD into the program under test, to make the plot file
// fail the way a bad disk or a concurrent writer would:
//   GRIDMORPH_FAIL_PREAD_FROM=N     every positioned read at or beyond byte N
//                                   fails with EIO;
//   GRIDMORPH_TRUNCATE_ON_MAP=N     a file is cut to N bytes just before it
//                                   is mapped into memory;
//   GRIDMORPH_TRUNCATE_ON_WRITE=P:N the file P is cut to N bytes at the first
//                                   write to standard output.
// It defines pread and mmap itself, so the C library's checked inline
// versions of them (_FORTIFY_SOURCE, which clang refuses to see redefined)
// are kept out.
#undef _FORTIFY_SOURCE
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool pread_fails(off_t offset) {
  const char* from = std::getenv("GRIDMORPH_FAIL_PREAD_FROM");
  return from != nullptr && offset >= std::atoll(from);
}

}  // namespace

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  if (pread_fails(offset)) {
    errno = EIO;
    return -1;
  }
  static auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  return next(fd, buffer, size, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) { return pread64(fd, buffer, size, offset); }

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  const char* cut = std::getenv("GRIDMORPH_TRUNCATE_ON_MAP");
  if (cut != nullptr && fd >= 0) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n > 0) {
      path[n] = '\0';
      truncate(path, std::atoll(cut));
    }
  }
  static auto next = real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap64");
  return next(address, length, protection, flags, fd, offset);
}

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap64(address, length, protection, flags, fd, offset);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static bool done = false;
  const char* target = std::getenv("GRIDMORPH_TRUNCATE_ON_WRITE");
  if (fd == 1 && target != nullptr && !done) {
    done = true;
    const char* colon = std::strrchr(target, ':');
    if (colon != nullptr) truncate(std::string(target, colon).c_str(), std::atoll(colon + 1));
  }
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  return next(fd, data, size);
}
