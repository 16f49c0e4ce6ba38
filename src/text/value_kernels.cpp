#include "text/value_kernels.hpp"

#include <algorithm>

#include "text/number_text.hpp"
#include "text/records.hpp"
#include "text/value_kernel_entries.hpp"

namespace gridmorph {

namespace {

// Value by value: every processor.
std::size_t compose_value_columns_portable(char* out, const float* values, std::size_t length, std::size_t columns) {
  // VALUE_FORMAT: one repeat group of six exponent fields, no skips.
  const auto per_record = static_cast<std::size_t>(VALUE_FORMAT.groups[0].repeat);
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

}  // namespace

std::string_view value_kernel_name(ValueKernel kernel) {
  switch (kernel) {
    case ValueKernel::PORTABLE:
      return "portable";
    case ValueKernel::AVX512:
      return "avx512";
  }
  return "unknown";
}

bool value_kernel_runs_here(ValueKernel kernel) {
  switch (kernel) {
    case ValueKernel::PORTABLE:
      return true;
    case ValueKernel::AVX512:
#if GRIDMORPH_HAS_AVX512_KERNEL
      return avx512_kernel_supported();
#else
      return false;
#endif
  }
  return false;
}

ValueKernel chosen_value_kernel() {
  static const ValueKernel chosen =
      value_kernel_runs_here(ValueKernel::AVX512) ? ValueKernel::AVX512 : ValueKernel::PORTABLE;
  return chosen;
}

std::size_t compose_value_columns_with(ValueKernel kernel, char* out, const float* values, std::size_t length,
                                       std::size_t columns) {
  switch (kernel) {
#if GRIDMORPH_HAS_AVX512_KERNEL
    case ValueKernel::AVX512:
      return compose_value_columns_avx512(out, values, length, columns);
#endif
    default:
      return compose_value_columns_portable(out, values, length, columns);
  }
}

}  // namespace gridmorph
