// The coord file reader: the atoms of the "$coord" group of the file
// "coord" in the current directory.
#pragma once

#include <cerrno>

#include "main/shared_values.hpp"

namespace gridmorph {

// The fatal error number for a failed open of the coord file, by errno.
int coord_open_error(int system_error);

// Fills the atom count, XYZ and CHARGE; every failure ends the run.
void read_coord_file(SharedValues& values);

}  // namespace gridmorph
