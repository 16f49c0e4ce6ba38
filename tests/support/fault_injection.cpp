// Loaded with LD_PRELOAD into the program under test, to make the plot file
// fail the way a bad disk or a concurrent writer would:
//   GRIDMORPH_FAIL_PREAD_FROM=N     every positioned read at or beyond byte N
//                                   fails with EIO;
//   GRIDMORPH_TRUNCATE_ON_MAP=N     a file is cut to N bytes just before it
//                                   is mapped into memory;
//   GRIDMORPH_TRUNCATE_ON_WRITE=P:N the file P is cut to N bytes at the first
//                                   write to standard output;
//   GRIDMORPH_TRUNCATE_AT_WRITE=W   ...at write W instead, once every other
//                                   thread of the program is asleep (a helper
//                                   waiting for work, not gathering);
//   GRIDMORPH_TRUNCATE_AFTER_OUTPUT=B ...at the first write by which B bytes
//                                   of output exist (this write's counted),
//                                   in whichever thread makes it, without
//                                   waiting;
//                                   (each of them: the record file, below,
//                                   then gets "cut after N", N the bytes of
//                                   output through the write that cut);
//   GRIDMORPH_TRUNCATE_ON_RELEASE=P:N the file P is cut to N bytes at the
//                                   first release of pages (madvise
//                                   MADV_DONTNEED: the whole grid's gather
//                                   giving back a claim's pages), right
//                                   after it (the record file then gets
//                                   "cut at release");
//   GRIDMORPH_REGROW_AT_ONCE=1      the cut file grows back to its length
//                                   before the cut (zeros) within the same
//                                   write, right after the cut;
//   GRIDMORPH_REGROW_ON_HELPER_FAULT=1 a thread other than the main one
//                                   meeting SIGBUS grows the cut file back
//                                   to its length before the cut (zeros);
//   GRIDMORPH_FAIL_FILE_MMAP=1      every mapping of a file fails (ENODEV),
//                                   so that the program reads the grid;
//   GRIDMORPH_TRUNCATE_ON_BLOCK_READ=P:N the file P is cut to N bytes just
//                                   before the first positioned read of
//                                   more than one record (the grid's);
//   GRIDMORPH_FAIL_FALLOCATE=E      every reservation of a file's blocks
//                                   (fallocate) fails with errno E;
//   GRIDMORPH_SHORT_WRITES=N        every write to standard output (write
//                                   or writev) writes at most N bytes.
// A gathered write (writev) to standard output counts as one write, of
// all its pieces' bytes.
// And, to show which threads ran and met faults, without touching the
// program's own output:
//   GRIDMORPH_RECORD_TO=F           appends a line to file F for every
//                                   thread started ("thread") and every
//                                   SIGBUS ("fault main", "fault helper");
//   GRIDMORPH_RECORD_HELPER_WRITES=1 ...and for every write to standard
//                                   output made by a thread other than the
//                                   main one ("write helper");
//   GRIDMORPH_RECORD_RESERVATIONS=1 ...and for every reservation of the
//                                   blocks of standard output ("reserve
//                                   OFFSET LENGTH", then " done" or
//                                   " refused");
//   GRIDMORPH_RECORD_WRITES=1       ...and for every write to standard
//                                   output, the bytes it asks to write
//                                   ("write N", "writev N" for a gathered
//                                   one).
// Waits give up after a minute; the test then fails on what it finds.
// It defines pread and mmap itself, so the C library's checked inline
// versions of them (_FORTIFY_SOURCE, which clang refuses to see redefined)
// are kept out.
#undef _FORTIFY_SOURCE
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace {

// The next definition of `name` (the C library's), looked up once into
// `cache`, a static pointer: no function-local static that needs a guard,
// since these functions run inside a sanitizer's start-up, before its
// interceptors of the guards can.
template <typename Function>
Function real(Function& cache, const char* name) {
  if (cache == nullptr) cache = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  return cache;
}

using WriteFunction = ssize_t (*)(int, const void*, size_t);

// Appends `line` to the record file, if one is asked for: open, write and
// close only, as a signal handler may.
void record(const char* line) {
  const char* path = std::getenv("GRIDMORPH_RECORD_TO");
  if (path == nullptr) return;
  static WriteFunction real_write = nullptr;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  real(real_write, "write")(fd, line, std::strlen(line));
  close(fd);
}

bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

struct sigaction program_sigbus_action {};

// Writes to standard output so far, the bytes they asked to write, and
// the file cut at one of them.
long writes = 0;
std::atomic<long long> output_bytes{0};
char cut_path[4096];
off_t length_before_cut = 0;

void record_sigbus(int signal, siginfo_t* info, void* context) {
  const bool main_thread = on_main_thread();
  record(main_thread ? "fault main\n" : "fault helper\n");
  if (!main_thread && std::getenv("GRIDMORPH_REGROW_ON_HELPER_FAULT") != nullptr && cut_path[0] != '\0')
    truncate(cut_path, length_before_cut);
  if ((program_sigbus_action.sa_flags & SA_SIGINFO) != 0)
    program_sigbus_action.sa_sigaction(signal, info, context);
  else
    program_sigbus_action.sa_handler(signal);
}

// The write number `variable` names, or 0.
long write_number(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? 0 : std::atol(value);
}

// Whether every thread but the calling (main) one is asleep.
bool other_threads_asleep() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool asleep = true;
  const long self = syscall(SYS_gettid);
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.' || std::atol(task->d_name) == self) continue;
    const std::string stat_path = std::string("/proc/self/task/") + task->d_name + "/stat";
    char text[512] = {};
    const int fd = open(stat_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // ended meanwhile
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    const char* end_of_name = n > 0 ? std::strrchr(text, ')') : nullptr;
    if (end_of_name != nullptr && end_of_name[1] == ' ' && end_of_name[2] != 'S') asleep = false;
  }
  closedir(tasks);
  return asleep;
}

template <typename Condition>
void await(Condition condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool pread_fails(off_t offset) {
  const char* from = std::getenv("GRIDMORPH_FAIL_PREAD_FROM");
  return from != nullptr && offset >= std::atoll(from);
}

// Cuts the file named before the last colon of `target` (P:N) to N bytes.
void cut_as_asked(const char* target) {
  const char* colon = std::strrchr(target, ':');
  if (colon == nullptr) return;
  std::snprintf(cut_path, sizeof cut_path, "%.*s", static_cast<int>(colon - target), target);
  struct stat status {};
  if (stat(cut_path, &status) == 0) length_before_cut = status.st_size;
  truncate(cut_path, std::atoll(colon + 1));
  if (std::getenv("GRIDMORPH_REGROW_AT_ONCE") != nullptr) truncate(cut_path, length_before_cut);
}

std::atomic<bool> block_read_cut{false};
std::atomic<bool> release_cut{false};

}  // namespace

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  const char* block_read_target = std::getenv("GRIDMORPH_TRUNCATE_ON_BLOCK_READ");
  if (block_read_target != nullptr && size > 4 && !block_read_cut.exchange(true)) cut_as_asked(block_read_target);
  if (pread_fails(offset)) {
    errno = EIO;
    return -1;
  }
  static ssize_t (*next)(int, void*, size_t, off_t) = nullptr;
  return real(next, "pread64")(fd, buffer, size, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) { return pread64(fd, buffer, size, offset); }

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  if (fd >= 0 && std::getenv("GRIDMORPH_FAIL_FILE_MMAP") != nullptr) {
    errno = ENODEV;
    return MAP_FAILED;
  }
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
  static void* (*next)(void*, size_t, int, int, int, off_t) = nullptr;
  return real(next, "mmap64")(address, length, protection, flags, fd, offset);
}

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap64(address, length, protection, flags, fd, offset);
}

extern "C" int madvise(void* address, size_t length, int advice) {
  static int (*next)(void*, size_t, int) = nullptr;
  const int result = real(next, "madvise")(address, length, advice);
  const char* target = std::getenv("GRIDMORPH_TRUNCATE_ON_RELEASE");
  if (advice == MADV_DONTNEED && target != nullptr && !release_cut.exchange(true)) {
    record("cut at release\n");  // first: the cut may end the run on another thread at once
    cut_as_asked(target);
  }
  return result;
}

namespace {

// Counts a write of `size` bytes to standard output, and cuts the file
// there if asked to; the bytes it may write (GRIDMORPH_SHORT_WRITES=N: at
// most N, so that the program must go on from where a write stopped).
size_t before_output_write(int fd, size_t size, bool gathered) {
  if (fd != 1) return size;
  if (std::getenv("GRIDMORPH_RECORD_WRITES") != nullptr) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %zu\n", gathered ? "writev" : "write", size);
    record(line);
  }
  const char* target = std::getenv("GRIDMORPH_TRUNCATE_ON_WRITE");
  ++writes;
  if (std::getenv("GRIDMORPH_RECORD_HELPER_WRITES") != nullptr && !on_main_thread()) record("write helper\n");
  const char* short_writes = std::getenv("GRIDMORPH_SHORT_WRITES");
  if (short_writes != nullptr && std::atoll(short_writes) > 0)
    size = std::min(size, static_cast<size_t>(std::atoll(short_writes)));
  if (target != nullptr) {
    const long long before = output_bytes.fetch_add(static_cast<long long>(size));
    const long long after = before + static_cast<long long>(size);
    const char* cut_after = std::getenv("GRIDMORPH_TRUNCATE_AFTER_OUTPUT");
    const long cut_at = std::max(1L, write_number("GRIDMORPH_TRUNCATE_AT_WRITE"));
    if (cut_after != nullptr ? before < std::atoll(cut_after) && after >= std::atoll(cut_after) : writes == cut_at) {
      if (cut_after == nullptr && write_number("GRIDMORPH_TRUNCATE_AT_WRITE") > 0) await(other_threads_asleep);
      cut_as_asked(target);
      char line[64];
      std::snprintf(line, sizeof line, "cut after %lld\n", after);
      record(line);
    }
  }
  return size;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  size = before_output_write(fd, size, false);
  static WriteFunction next = nullptr;
  return real(next, "write")(fd, data, size);
}

// A gathered write to standard output is one write, as above: its pieces
// are cut short where the write is.
extern "C" ssize_t writev(int fd, const struct iovec* pieces, int count) {
  static ssize_t (*next)(int, const struct iovec*, int) = nullptr;
  size_t total = 0;
  for (int n = 0; n < count && n < 1024; ++n) total += pieces[n].iov_len;
  const size_t size = before_output_write(fd, total, true);
  if (fd != 1 || size == total || count > 1024) return real(next, "writev")(fd, pieces, count);
  struct iovec shortened[1024];
  int kept = 0;
  for (size_t left = size; kept < count && left > 0; ++kept) {
    shortened[kept] = pieces[kept];
    shortened[kept].iov_len = std::min(left, pieces[kept].iov_len);
    left -= shortened[kept].iov_len;
  }
  return real(next, "writev")(fd, shortened, kept);
}

extern "C" int fallocate64(int fd, int mode, off_t offset, off_t length) {
  const char* fail = std::getenv("GRIDMORPH_FAIL_FALLOCATE");
  int result = -1;
  if (fail != nullptr) {
    errno = std::atoi(fail);
  } else {
    static int (*next)(int, int, off_t, off_t) = nullptr;
    result = real(next, "fallocate64")(fd, mode, offset, length);
  }
  if (fd == 1 && std::getenv("GRIDMORPH_RECORD_RESERVATIONS") != nullptr) {
    const int saved_errno = errno;
    char line[96];
    std::snprintf(line, sizeof line, "reserve %lld %lld %s\n", static_cast<long long>(offset),
                  static_cast<long long>(length), result == 0 ? "done" : "refused");
    record(line);
    errno = saved_errno;
  }
  return result;
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  return fallocate64(fd, mode, offset, length);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  record("thread\n");
  static int (*next)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = nullptr;
  return real(next, "pthread_create")(thread, attributes, start, argument);
}

// The program's SIGBUS handler is called through record_sigbus.
extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old_action) {
  static int (*next)(int, const struct sigaction*, struct sigaction*) = nullptr;
  real(next, "sigaction");
  if (signal != SIGBUS || action == nullptr || std::getenv("GRIDMORPH_RECORD_TO") == nullptr ||
      ((action->sa_flags & SA_SIGINFO) == 0 && (action->sa_handler == SIG_DFL || action->sa_handler == SIG_IGN)))
    return next(signal, action, old_action);
  program_sigbus_action = *action;
  struct sigaction recording = *action;
  recording.sa_flags |= SA_SIGINFO;
  recording.sa_sigaction = record_sigbus;
  return next(signal, &recording, old_action);
}
