// The two kinds of text record: message records and formatted records.
// Every record ends with one line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/field_formats.hpp"

namespace gridmorph {

// One value of a formatted record: its kind must suit the field it fills
// (an integer for INTEGER, a float or double for FIXED_12_6, a float for
// EXPONENT_13_5).
struct FieldValue {
  enum Kind : unsigned char { INT32, FLOAT, DOUBLE } kind;
  union {
    std::int32_t i;
    float f;
    double d;
  };
  FieldValue(std::int32_t value) : kind(INT32), i(value) {}
  FieldValue(float value) : kind(FLOAT), f(value) {}
  FieldValue(double value) : kind(DOUBLE), d(value) {}
};

// The message record(s) for the items, each record with its line feed:
// a blank in column 1, the items joined, wrapped at 80 columns.
std::string compose_list_records(std::span<const std::string_view> items);

// Forms one formatted record (without its line feed) in `out`, which holds
// at least FORMATTED_RECORD_MAX characters; returns its length.
std::size_t compose_formatted_record(char* out, const FieldFormat& format, std::span<const FieldValue> values);

// The value records of `count` values in a row, six to a record, each with
// its line feed; `out` holds at least value_records_size(count) characters,
// which include room for whole-vector stores past the end of the text.
std::size_t compose_value_records(char* out, const float* values, std::size_t count);

// The value records of `columns` columns of `length` values each, stored one
// after the other: each column's records as compose_value_records forms them.
// `out` holds at least value_columns_size(length, columns) characters.
std::size_t compose_value_columns(char* out, const float* values, std::size_t length, std::size_t columns);

}  // namespace gridmorph
