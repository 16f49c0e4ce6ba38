// Builds plot files byte by byte, and coord files, for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// A 4-byte little-endian record.
std::string int_record(std::int32_t value);
std::string float_record(float value);

struct Plot {
  std::int32_t marker = 3;
  std::int32_t type_code = 101;
  std::int32_t nx = 2, ny = 2, nz = 3;
  float xmin = -1, xmax = 1, ymin = -1, ymax = 1, zmin = -1.5f, zmax = 1.5f;
  std::vector<float> values;  // x fastest, then y, then z
};

// The whole file: the 11 header records in file order, then the values.
std::string plot_bytes(const Plot& plot);

// The worked example: a 2 × 2 × 3 grid, its twelve values and one hydrogen atom.
Plot worked_example_plot();
inline const std::string HYDROGEN_COORD = "$coord\n    0.0 0.0 0.0 h\n$end\n";

}  // namespace e2e
