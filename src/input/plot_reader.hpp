// The plot file reader: open and check (records 1 and 2), counts and extents
// (records 3 to 11), and the grid (record 12 onward).
//
// The file is a sequence of 4-byte little-endian records: record n occupies
// bytes 4(n-1) to 4n-1.  Every failure ends the run inside the step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/shared_values.hpp"

namespace gridmorph {

struct PlotFile {
  int fd = -1;
  std::string full_path;  // named in fatal diagnostics
};

enum class RecordStatus { READ, BEYOND_END, SYSTEM_ERROR };

// Reads record `record` (counted from 1).  A record cut short by the end of
// the file is completed with zero bytes and counts as read.
RecordStatus read_record(int fd, std::uint64_t record, std::uint32_t& raw);

// The record that holds grid point (i, j, k), each index counted from 1.
std::uint64_t grid_record_number(const std::array<std::int32_t, 3>& NX, std::uint64_t i, std::uint64_t j,
                                 std::uint64_t k);

// max(NX(1),0) × max(NX(2),0) × max(NX(3),0) × 4, or nothing on 64-bit overflow.
std::optional<std::uint64_t> grid_byte_count(const std::array<std::int32_t, 3>& NX);

PlotFile open_and_check(std::string_view FILENAME, std::int32_t& type_code);
void read_counts_and_extents(const PlotFile& plot, std::array<std::int32_t, 3>& NX, std::array<float, 6>& PLXDAT);
// Sets GRIDDATA: the file itself, mapped, where it holds the whole grid
// (every page touched once, so that an unreadable one ends the run here),
// else fresh storage the values are read into; then closes the file.
void read_grid(PlotFile& plot, SharedValues& values);

}  // namespace gridmorph
