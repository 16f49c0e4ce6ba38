// The coord file reader: the atoms of the "$coord" group of the file
// "coord" in the current directory.
#pragma once

#include "base/shared_values.hpp"

namespace gridmorph {

// Fills the atom count, XYZ and CHARGE; every failure ends the run.
void read_coord_file(SharedValues& values);

}  // namespace gridmorph
