// The three field formats of the cube file's numeric lines, as data, and
// the size of the value records they give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/exponent_field.hpp"
#include "text/fixed_field.hpp"

namespace gridmorph {

enum class FieldKind : unsigned char {
  INTEGER,        // minimal width
  FIXED_12_6,     // fixed-point, width 12, 6 decimals
  EXPONENT_13_5,  // exponent form, width 13, 5 significant digits
  SKIP_1,         // moves one column right without writing
};

// `repeat` × [fields...]; a format is a short list of such groups.
struct FieldGroup {
  int repeat;
  std::size_t field_count;
  FieldKind fields[2];
};

struct FieldFormat {
  std::size_t group_count;
  FieldGroup groups[2];
};

inline constexpr FieldFormat HEADER_FORMAT = {
    2, {{1, 1, {FieldKind::INTEGER}}, {3, 2, {FieldKind::FIXED_12_6, FieldKind::SKIP_1}}}};
inline constexpr FieldFormat ATOM_FORMAT = {
    2, {{1, 1, {FieldKind::INTEGER}}, {4, 2, {FieldKind::FIXED_12_6, FieldKind::SKIP_1}}}};
// Grid values go six to a record.
inline constexpr int VALUES_PER_RECORD = 6;
inline constexpr FieldFormat VALUE_FORMAT = {1, {{VALUES_PER_RECORD, 1, {FieldKind::EXPONENT_13_5}}}};

// The longest record any of them can form: a full value record (the longest
// ATOM_FORMAT record is 11 + 4 × 13 - 1 = 62).
inline constexpr std::size_t FORMATTED_RECORD_MAX = std::size_t{VALUES_PER_RECORD} * EXPONENT_WIDTH;
static_assert(FORMATTED_RECORD_MAX >= INTEGER_TEXT_MAX + 4 * (FIXED_WIDTH + 1) - 1);

// Room for the value records of `columns` columns of `length` values each,
// every column's last record possibly short, each record with its line
// feed; the slack lets the kernels store whole vectors past the text.
inline constexpr std::size_t VALUE_RECORDS_SLACK = 128;
constexpr std::size_t value_columns_size(std::size_t length, std::size_t columns) {
  constexpr std::size_t per_record = VALUES_PER_RECORD;
  return (length + per_record - 1) / per_record * (FORMATTED_RECORD_MAX + 1) * columns + VALUE_RECORDS_SLACK;
}
constexpr std::size_t value_records_size(std::size_t count) { return value_columns_size(count, 1); }

// The exact length of the value lines of a grid of nx × ny columns of nz
// values each (all three positive): every column's records, each value
// EXPONENT_WIDTH characters and each record a line feed.  UINT64_MAX where
// it would not fit (no grid in memory comes near).
constexpr std::uint64_t value_lines_size(std::uint64_t nx, std::uint64_t ny, std::uint64_t nz) {
  constexpr std::uint64_t per_record = VALUES_PER_RECORD;
  if (nz > UINT64_MAX / (EXPONENT_WIDTH + 1)) return UINT64_MAX;
  const std::uint64_t column = nz * EXPONENT_WIDTH + (nz + per_record - 1) / per_record;
  if (ny != 0 && column > UINT64_MAX / ny) return UINT64_MAX;
  if (nx != 0 && column * ny > UINT64_MAX / nx) return UINT64_MAX;
  return column * ny * nx;
}

}  // namespace gridmorph
