/*
 * Forms the program's text records in three ways. Message items are packed into a string of
 * wrapped records; mixed values are written one by one into the caller's buffer, as the format's
 * groups direct; bulk floats go straight to the chosen value kernel. Nothing is kept between
 * calls.
 */
#include "text/records.hpp"

#include <algorithm>
#include <cstring>

#include "text/exponent_field.hpp"
#include "text/fixed_field.hpp"
#include "text/value_kernels.hpp"

namespace gridmorph {
namespace {

constexpr std::size_t LINE_WIDTH = 80;

// Only the fixed-point case looks at the value's kind; the others read their union member
// unchecked, so the caller must match values to fields.
std::size_t format_field(char* out, FieldKind kind, const FieldValue& value) {
  switch (kind) {
    case FieldKind::INTEGER:
      return format_integer(out, value.i);
    case FieldKind::FIXED_12_6:
      return value.kind == FieldValue::DOUBLE ? format_fixed_12_6(out, value.d) : format_fixed_12_6(out, value.f);
    case FieldKind::EXPONENT_13_5:
      return format_exponent_13_5(out, value.f);
    case FieldKind::SKIP_1:
      break;
  }
  return 0;
}

}  // namespace

std::string compose_list_records(std::span<const std::string_view> items) {
  std::string text = " ";
  std::size_t column = 1;  // characters in the current record
  bool record_has_item = false;
  for (std::string_view item : items) {
    if (record_has_item && item.size() > LINE_WIDTH - column) {
      text += "\n ";
      column = 1;
    }
    // An item longer than a whole record goes out in pieces of 79 characters.
    while (item.size() > LINE_WIDTH - column) {
      // Here column is 1, and stays so because each piece opens a new record: 200 characters leave
      // as 79, 79 and 42.
      text.append(item.substr(0, LINE_WIDTH - 1)).append("\n ");
      item.remove_prefix(LINE_WIDTH - 1);
    }
    text.append(item);
    column += item.size();
    record_has_item = true;
  }
  text += '\n';
  return text;
}

std::size_t compose_formatted_record(char* out, const FieldFormat& format, std::span<const FieldValue> values) {
  std::size_t position = 0;  // the write position, counted from 0
  std::size_t length = 0;    // ends at the last written character
  std::size_t next = 0;
  for (std::size_t g = 0; g < format.group_count; ++g) {
    const FieldGroup& group = format.groups[g];
    for (int r = 0; r < group.repeat; ++r) {
      for (std::size_t f = 0; f < group.field_count; ++f) {
        const FieldKind kind = group.fields[f];
        if (kind == FieldKind::SKIP_1) {
          // The blank advances position but not length, so blanks after the last value are written
          // yet left out of the returned length.
          out[position++] = ' ';
          continue;
        }
        // Running out of values ends the record early, even in the middle of a group.
        if (next == values.size()) return length;
        position += format_field(out + position, kind, values[next++]);
        length = position;
      }
    }
  }
  return length;
}

std::size_t compose_value_records(char* out, const float* values, std::size_t count) {
  return compose_value_columns(out, values, count, 1);
}

std::size_t compose_value_columns(char* out, const float* values, std::size_t length, std::size_t columns) {
  return compose_value_columns_with(chosen_value_kernel(), out, values, length, columns);
}

}  // namespace gridmorph
