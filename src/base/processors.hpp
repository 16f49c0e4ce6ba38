// How many processors the run may use, and how many threads a grid is
// worth.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/shared_facts.hpp"

namespace gridmorph {

// The processors this process may run on: its CPU affinity, as a batch
// system or taskset sets it.
int available_processors();

// The smallest grid (in values) whose work a helper thread takes on: below
// it, starting the thread (and, in the walk, a second slab) costs more than
// it saves (docs/performance.md gives the measurements).
inline constexpr std::int64_t HELPED_GRID_VALUES = facts::HELPED_GRID_VALUES;

// Whether a helper thread takes on part of the work on a grid of `values`
// with this many processors: the rule.
constexpr bool helper_pays(std::int64_t values, int processors) {
  return processors > 1 && values >= HELPED_GRID_VALUES;
}

// Values of the grid that keep one more thread busy long enough to pay for
// its start.
inline constexpr std::int64_t VALUES_PER_THREAD = HELPED_GRID_VALUES / 4;

// The threads that work on a grid of `values` with this many processors,
// the calling one included: one per processor, where the grid is worth a
// helper at all and has work for them.
constexpr int threads_worth(std::int64_t values, int processors) {
  if (!helper_pays(values, processors)) return 1;
  return static_cast<int>(std::min<std::int64_t>(processors, values / VALUES_PER_THREAD));
}

// The threads this run uses on its grid of `values`: the one decision, taken
// with the processors the process has, for the page touches and the value
// lines alike.
int run_threads(std::int64_t values);

}  // namespace gridmorph
