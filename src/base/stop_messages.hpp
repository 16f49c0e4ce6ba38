// The texts of the readers' message stops that more than one place gives.
#pragma once

#include <string_view>

namespace gridmorph {

// The grid ends before its counts say it should, or cannot be read.
inline constexpr std::string_view SHORT_GRID_MESSAGE = "ERROR: not sufficient input data in plt file!";
// No storage for the grid, or a grid size beyond any storage.
inline constexpr std::string_view GRID_MEMORY_MESSAGE = "ERROR: Insufficient memory to treat this file.";
// No storage for the atoms.
inline constexpr std::string_view ATOMS_MEMORY_MESSAGE = "ERROR: Insufficient memory for number of atoms";

}  // namespace gridmorph
