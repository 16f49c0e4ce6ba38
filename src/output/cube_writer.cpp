#include "output/cube_writer.hpp"

#include <algorithm>

#include "base/fp_environment.hpp"
#include "base/processors.hpp"
#include "output/parallel_value_lines.hpp"
#include "output/value_lines.hpp"
#include "stream/output_stream.hpp"
#include "stream/record_writing.hpp"
#include "text/field_formats.hpp"

namespace gridmorph {

float angstrom_to_bohr(float extent) {
  return flushed(static_cast<float>(static_cast<double>(flushed(extent)) * BOHR_PER_ANGSTROM));
}

std::string_view trimmed_title(const std::array<char, TITLE_LENGTH>& WASISTDRIN) {
  const std::string_view all(WASISTDRIN.data(), WASISTDRIN.size());
  const std::size_t last = all.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : all.substr(0, last + 1);
}

void write_title_lines(const SharedValues& values) {
  write_list_record({trimmed_title(values.WASISTDRIN)});
  write_list_record({"OUTER LOOP: X, MIDDLE LOOP: Y, INNER LOOP: Z"});
}

// Must run once per run: a second call would scale the extents to bohr again.
void write_cube_header(const SharedValues& values, std::array<float, 6>& PLXDAT) {
  for (float& extent : PLXDAT) extent = angstrom_to_bohr(extent);

  const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(values.atom_count));
  write_formatted_record(HEADER_FORMAT, {n, PLXDAT[0], PLXDAT[1], PLXDAT[2]});
  for (std::size_t a = 0; a < 3; ++a) {
    const float difference = flushed_difference(PLXDAT[a + 3], PLXDAT[a]);
    // The step spans the gaps between points, one fewer than the points: 5 points over 2 bohr give
    // 0.5. It goes on the diagonal, so the y axis line reads count, 0, step, 0.
    const double step = static_cast<double>(difference) / (static_cast<double>(values.NX[a]) - 1.0);
    FieldValue axis[4] = {values.NX[a], 0.0f, 0.0f, 0.0f};
    axis[a + 1] = step;
    write_formatted_record(HEADER_FORMAT, axis);
  }
  for (std::int64_t i = 0; i < values.atom_count; ++i) {
    // Three coordinates per atom, written as stored: only PLXDAT is converted here.
    const double* xyz = values.XYZ.data() + 3 * i;
    write_formatted_record(ATOM_FORMAT, {values.CHARGE[i], 0.0, xyz[0], xyz[1], xyz[2]});
  }
}

namespace {

// The most a reservation can take: PIECE_VALUES columns of one value each,
// every value on a line of its own.
static_assert(value_columns_size(1, static_cast<std::size_t>(PIECE_VALUES)) <= OUTPUT_RESERVE_MAX,
              "a reservation must fit an output buffer");

// A column too long for one reservation, in pieces of whole records.
void write_long_column(const float* column, std::int64_t length) {
  // A piece that is not the last must fill its final line, or a short line would appear inside the
  // column.
  for (std::int64_t first = 0; first < length; first += PIECE_VALUES) {
    const auto n = static_cast<std::size_t>(std::min(length - first, PIECE_VALUES));
    char* out = out_reserve(value_records_size(n));
    out_commit(compose_value_records(out, column + first, n));
  }
}

// Short columns stored one after the other, as many to a reservation as fit.
void write_short_columns(const float* columns, std::int64_t length, std::int64_t count) {
  // Needs a length from 1 to PIECE_VALUES: a longer column would make this 0 and the loop would
  // never advance. If PIECE_VALUES were 600, columns of 250 would go two at a time, and five of
  // them as 2, 2 and 1.
  const std::int64_t per_reservation = PIECE_VALUES / length;
  const auto size = static_cast<std::size_t>(length);
  for (std::int64_t c = 0; c < count; c += per_reservation) {
    const auto n = static_cast<std::size_t>(std::min(per_reservation, count - c));
    char* out = out_reserve(value_columns_size(size, n));
    out_commit(compose_value_columns(out, columns + c * length, size, n));
  }
}

}  // namespace

// On a grid worth more than one thread, with a slab to gather and standard
// output that takes writes of any size, every thread forms value lines;
// else this one forms them all, through the output buffer.
void write_value_lines(const SharedValues& values) {
  const float* grid = values.GRIDDATA.values();
  const std::int64_t nx = values.NX[0], ny = values.NX[1], nz = values.NX[2];
  if (nx <= 0 || ny <= 0 || nz <= 0) return;
  out_begin_value_lines();
  // The value lines end the cube: nothing follows them.
  out_expect_remaining(value_lines_size(static_cast<std::uint64_t>(nx), static_cast<std::uint64_t>(ny),
                                        static_cast<std::uint64_t>(nz)));
  const int threads = run_threads(nx * ny * nz);
  const std::int64_t width = slab_width(nx, ny, nz);
  // A narrow slab's grid, mapped, is gathered whole instead.
  const std::int64_t block_planes = values.GRIDDATA.file_mapped() ? whole_grid_planes(nx, ny, nz, threads) : 0;
  const bool gathered_whole = block_planes > 0;
  bool formed = false;
  if (threads > 1 && (width > 1 || gathered_whole) && pieces_worth_threads(ny, nz) && out_takes_any_write_sizes()) {
    ParallelValueLines lines(grid, nx, ny, nz, gathered_whole ? nx : width, gathered_whole ? 1 : slab_places(nx, ny, nz),
                             threads, out_write_text_pieces, out_text_write_size, block_planes);
    if (lines.ready()) {
      lines.write_all();
      formed = true;
    }
  }
  if (!formed) {
    walk_columns(grid, nx, ny, nz, [](const float* columns, std::int64_t length, std::int64_t count) {
      if (length <= PIECE_VALUES) return write_short_columns(columns, length, count);
      for (std::int64_t c = 0; c < count; ++c) write_long_column(columns + c * length, length);
    });
  }
  // Out now, while the grid's file is still watched: the last text too
  // goes out only if the file still holds the whole grid.
  out_write_out();
}

}  // namespace gridmorph
