/*
 * Counts the processors open to the process, afresh on each call, and derives a grid's thread
 * count from them.
 */
#include "base/processors.hpp"

#include <algorithm>
#include <thread>
#ifdef __linux__
#include <sched.h>
#endif

namespace gridmorph {

int available_processors() {
#ifdef __linux__
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
#endif
  // Also reached when sched_getaffinity fails; hardware_concurrency may return 0 for unknown,
  // which becomes 1.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int run_threads(std::int64_t values) { return threads_worth(values, available_processors()); }

}  // namespace gridmorph
