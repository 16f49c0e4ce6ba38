// Loaded with LD_PRELOAD into the program under test: every positioned read
// at or beyond the offset in GRIDMORPH_FAIL_PREAD_FROM fails with EIO, as a
// failing disk would.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/types.h>

namespace {

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

bool fails(off_t offset) {
  const char* from = std::getenv("GRIDMORPH_FAIL_PREAD_FROM");
  return from != nullptr && offset >= std::atoll(from);
}

}  // namespace

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  if (fails(offset)) {
    errno = EIO;
    return -1;
  }
  static auto real = reinterpret_cast<PreadFunction>(dlsym(RTLD_NEXT, "pread64"));
  return real(fd, buffer, size, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) { return pread64(fd, buffer, size, offset); }
