#include "output/cube_writer.hpp"

#include <algorithm>
#include <cstdlib>

#include "input/grid_storage.hpp"
#include "input/title.hpp"
#include "text/records.hpp"

namespace gridmorph {

float angstrom_to_bohr(float extent) { return static_cast<float>(static_cast<double>(extent) * BOHR_PER_ANGSTROM); }

void write_title_lines(const SharedValues& values) {
  write_list_record({trimmed_title(values.WASISTDRIN)});
  write_list_record({"OUTER LOOP: X, MIDDLE LOOP: Y, INNER LOOP: Z"});
}

void write_cube_header(SharedValues& values) {
  auto& PLXDAT = values.PLXDAT;
  for (float& extent : PLXDAT) extent = angstrom_to_bohr(extent);

  const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(values.atom_count));
  write_formatted_record(HEADER_FORMAT, {n, PLXDAT[0], PLXDAT[1], PLXDAT[2]});
  for (std::size_t a = 0; a < 3; ++a) {
    const float difference = PLXDAT[a + 3] - PLXDAT[a];
    const double step = static_cast<double>(difference) / (static_cast<double>(values.NX[a]) - 1.0);
    FieldValue axis[4] = {values.NX[a], 0.0f, 0.0f, 0.0f};
    axis[a + 1] = step;
    write_formatted_record(HEADER_FORMAT, axis);
  }
  for (std::int64_t i = 0; i < values.atom_count; ++i) {
    const double* xyz = values.XYZ + 3 * i;
    write_formatted_record(ATOM_FORMAT, {values.CHARGE[i], 0.0, xyz[0], xyz[1], xyz[2]});
  }
}

void write_value_lines(SharedValues& values) {
  const std::int64_t nx = std::max(values.NX[0], 0);
  const std::int64_t ny = std::max(values.NX[1], 0);
  const std::int64_t nz = std::max(values.NX[2], 0);
  const float* grid = values.GRIDDATA;
  constexpr std::int64_t PER_LINE = 6;
  for (std::int64_t i = 0; i < nx; ++i) {
    for (std::int64_t j = 0; j < ny; ++j) {
      for (std::int64_t k0 = 0; k0 < nz; k0 += PER_LINE) {
        const std::int64_t m = std::min(nz - k0, PER_LINE);
        FieldValue line[PER_LINE] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (std::int64_t k = 0; k < m; ++k) line[k] = grid[i + nx * (j + ny * (k0 + k))];
        write_formatted_record(VALUE_FORMAT, std::span<const FieldValue>(line, static_cast<std::size_t>(m)));
      }
    }
  }
  release_arrays(values);
}

void release_arrays(SharedValues& values) {
  if (values.GRIDDATA != nullptr) release_grid(values.GRIDDATA, values.grid_bytes);
  values.GRIDDATA = nullptr;
  std::free(values.XYZ);
  values.XYZ = nullptr;
  std::free(values.CHARGE);
  values.CHARGE = nullptr;
}

}  // namespace gridmorph
