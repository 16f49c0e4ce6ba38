// The value records value by value, with the scalar exponent field: every
// processor.
#include <algorithm>

#include "text/exponent_field.hpp"
#include "text/field_formats.hpp"
#include "text/value_kernel_entries.hpp"

namespace gridmorph {

bool portable_kernel_supported() { return true; }

std::size_t compose_value_columns_portable(char* out, const float* values, std::size_t length, std::size_t columns) {
  constexpr std::size_t per_record = VALUES_PER_RECORD;
  char* p = out;
  for (std::size_t c = 0; c < columns; ++c) {
    const float* column = values + c * length;
    for (std::size_t first = 0; first < length; first += per_record) {
      p += format_exponent_fields(p, column + first, std::min(per_record, length - first));
      *p++ = '\n';
    }
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace gridmorph
