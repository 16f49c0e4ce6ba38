// How many processors the run may use, and when a second thread is worth
// its start.
#pragma once

#include <cstdint>

namespace gridmorph {

// The processors this process may run on.
int available_processors();

// The smallest grid (in values) whose work a helper thread takes on: below
// it, starting the thread (and, in the walk, a second slab) costs more than
// it saves.  Measured with a helper for the gather: the bundled example's
// 215,040 values took 1.17 times as long, 128^3 0.95 times.
inline constexpr std::int64_t HELPED_GRID_VALUES = std::int64_t{1} << 20;

// Whether a helper thread takes on part of the work on a grid of `values`
// with this many processors.
constexpr bool helper_pays(std::int64_t values, int processors) {
  return processors > 1 && values >= HELPED_GRID_VALUES;
}

}  // namespace gridmorph
