// The three field formats of the cube file's numeric lines, as data.
#pragma once

#include <cstddef>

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
inline constexpr FieldFormat VALUE_FORMAT = {1, {{6, 1, {FieldKind::EXPONENT_13_5}}}};

// The longest record any of them can form: six exponent fields of 13
// (VALUE_FORMAT; the longest ATOM_FORMAT record is 11 + 4 × 13 - 1 = 62).
inline constexpr std::size_t FORMATTED_RECORD_MAX = 78;

}  // namespace gridmorph
