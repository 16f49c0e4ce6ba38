// How many processors the run may use, and when a second thread is worth
// its start.
#pragma once

#include <cstdint>

#include "base/shared_facts.hpp"

namespace gridmorph {

// The processors this process may run on.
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

// Whether this run uses a helper thread on its grid of `values`: the one
// decision, taken by the rule with the processors the process has, for the
// page touches and the value-line walk alike.
bool run_uses_helper(std::int64_t values);

}  // namespace gridmorph
