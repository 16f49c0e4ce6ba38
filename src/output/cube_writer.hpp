// The cube file writer: title lines, header and atom lines, value lines.
#pragma once

#include <array>
#include <string_view>

#include "base/shared_values.hpp"

namespace gridmorph {

inline constexpr double BOHR_PER_ANGSTROM = 1.8897261339212517;

// One extent from ångström to bohr: widened, multiplied in double precision,
// rounded once to single precision; a subnormal extent counts as zero, and
// a subnormal result would become zero.
float angstrom_to_bohr(float extent);

// WASISTDRIN (composed by the run from the plot file's type code) without
// its trailing blanks: the first title line.
std::string_view trimmed_title(const std::array<char, TITLE_LENGTH>& WASISTDRIN);

void write_title_lines(const SharedValues& values);
// Converts PLXDAT (the run's own, values.PLXDAT: the one shared value the
// writer changes) to bohr in place, then writes lines 3 to 6 + n.
void write_cube_header(const SharedValues& values, std::array<float, 6>& PLXDAT);
// Writes the grid values, z fastest, and writes the output out.
void write_value_lines(const SharedValues& values);

}  // namespace gridmorph
