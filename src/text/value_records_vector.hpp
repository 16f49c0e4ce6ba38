// The value records formed eight values at a time with 512-bit vector
// instructions, on processors that have them: the same text as the
// portable path, byte for byte.
#pragma once

#include <cstddef>

namespace gridmorph {

// Whether this processor runs compose_value_records_vector.
bool vector_value_records_supported();

// As compose_value_columns; writes up to VALUE_RECORDS_SLACK characters past
// the text it returns the length of.  Only where vector_value_records_supported().
std::size_t compose_value_columns_vector(char* out, const float* values, std::size_t length, std::size_t columns);
inline std::size_t compose_value_records_vector(char* out, const float* values, std::size_t count) {
  return compose_value_columns_vector(out, values, count, 1);
}

// The portable path, value by value.
std::size_t compose_value_columns_portable(char* out, const float* values, std::size_t length, std::size_t columns);
std::size_t compose_value_records_portable(char* out, const float* values, std::size_t count);

}  // namespace gridmorph
