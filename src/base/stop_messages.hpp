// The run's message stops: each text, and the failure status it ends with.
// The statuses 1, 2, 3 and 5 are the plot file checks' quiet exits; these
// take 4 and 6 to 8, below the error numbers of fatal input/output errors.
#pragma once

#include "base/endings.hpp"
#include "base/shared_facts.hpp"

namespace gridmorph {

// The coord file holds no line with "$coord" (also when it was just created).
inline constexpr StopMessage MISSING_MARKER_MESSAGE{"ERROR: Seems not to be a typical coord file, $coord is missing!",
                                                    facts::NO_COORD_MARKER};
// No storage for the atoms.
inline constexpr StopMessage ATOMS_MEMORY_MESSAGE{"ERROR: Insufficient memory for number of atoms", facts::NO_MEMORY_FOR_ATOMS};
// No storage for the grid, or a grid size beyond any storage.
inline constexpr StopMessage GRID_MEMORY_MESSAGE{"ERROR: Insufficient memory to treat this file.", facts::NO_MEMORY_FOR_GRID};
// The grid ends before its counts say it should, or cannot be read.
inline constexpr StopMessage SHORT_GRID_MESSAGE{"ERROR: not sufficient input data in plt file!", facts::SHORT_GRID};

}  // namespace gridmorph
