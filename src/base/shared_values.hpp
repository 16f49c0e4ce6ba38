// The values that the readers fill and the writer uses, owned by the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/grid_storage.hpp"

namespace gridmorph {

inline constexpr std::size_t TITLE_LENGTH = 80;

struct SharedValues {
  std::int32_t type_code = 0;
  std::array<char, TITLE_LENGTH> WASISTDRIN{};  // blank-padded title
  std::array<std::int32_t, 3> NX{};             // point counts along x, y, z
  std::array<float, 6> PLXDAT{};                // xmin, ymin, zmin, xmax, ymax, zmax
  float* GRIDDATA = nullptr;                    // (x, y, z), x fastest, as stored: little-endian
  GridMapping grid_storage;                     // where GRIDDATA lives
  std::int64_t atom_count = 0;
  double* XYZ = nullptr;          // x, y, z of each atom
  std::int32_t* CHARGE = nullptr;  // atomic number of each atom
};

}  // namespace gridmorph
