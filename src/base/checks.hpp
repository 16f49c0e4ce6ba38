// Checks of the program's own promises (a caller's argument, the helper
// thread's protocol) at run time, in debug and sanitizer builds only: an
// optimised build pays nothing for them.
#pragma once

#include <cstdlib>
#include <unistd.h>

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GRIDMORPH_CHECKED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GRIDMORPH_CHECKED_BUILD 1
#endif
#endif
#ifndef GRIDMORPH_CHECKED_BUILD
#define GRIDMORPH_CHECKED_BUILD 0
#endif

// Where the promise is broken, names it on standard error and aborts; with
// write and abort only, so that it may stand anywhere, a signal handler and
// a helper thread included.
#if GRIDMORPH_CHECKED_BUILD
#define GRIDMORPH_CHECK(condition, promise)                                                  \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      static constexpr char broken[] = "gridmorph: broken promise: " promise "\n";           \
      [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, broken, sizeof broken - 1); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)
#else
#define GRIDMORPH_CHECK(condition, promise) \
  do {                                      \
    (void)sizeof(condition);                \
  } while (false)
#endif
