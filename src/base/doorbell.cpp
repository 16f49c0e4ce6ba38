#include "base/doorbell.hpp"

#ifdef __linux__
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace gridmorph {
namespace {

#ifdef __linux__
// The futex of an atomic word: its value, as the system reads it.
std::uint32_t* word(std::atomic<std::uint32_t>& value) { return reinterpret_cast<std::uint32_t*>(&value); }
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit word");
#endif

}  // namespace

void Doorbell::ring() {
  rings_.fetch_add(1);
  if (sleepers_.load() == 0) return;
#ifdef __linux__
  ::syscall(SYS_futex, word(rings_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
  rings_.notify_all();
#endif
}

void Doorbell::wait(std::uint32_t rings_seen) {
  sleepers_.fetch_add(1);
#ifdef __linux__
  // Returns at once where rings_ has moved on; a spurious return only
  // makes the caller look again.
  if (rings_.load() == rings_seen)
    ::syscall(SYS_futex, word(rings_), FUTEX_WAIT_PRIVATE, rings_seen, nullptr, nullptr, 0);
#else
  rings_.wait(rings_seen);
#endif
  sleepers_.fetch_sub(1);
}

}  // namespace gridmorph
