// The run: start-up, argument scan and the fixed sequence of phases.
#pragma once

#include <string_view>

#include "base/shared_values.hpp"

namespace gridmorph {

[[noreturn]] void run(int argc, char** argv);

// Everything between the argument scan and the normal end: the plot file
// named FILENAME and the coord file to the cube file on standard output,
// phase after phase (open and check, title, coord, counts and extents,
// header, grid, value lines).  Returns after the last value line.
void convert(std::string_view FILENAME, SharedValues& values);

}  // namespace gridmorph
