// The run: start-up, argument scan and the fixed sequence of phases.
#pragma once

#include <string_view>

#include "main/shared_values.hpp"

namespace gridmorph {

[[noreturn]] void run(int argc, char** argv);

// Steps 2 to 8: the plot file named FILENAME and the coord file to the cube
// file on standard output.  Returns after the last value line.
void convert(std::string_view FILENAME, SharedValues& values);

}  // namespace gridmorph
