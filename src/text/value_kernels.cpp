#include "text/value_kernels.hpp"

#include <algorithm>

#include "text/exponent_field.hpp"
#include "text/field_formats.hpp"
#include "text/value_kernel_entries.hpp"

namespace gridmorph {

namespace {

// Value by value: every processor.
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

}  // namespace

std::string_view value_kernel_name(ValueKernel kernel) {
  switch (kernel) {
    case ValueKernel::PORTABLE:
      return "portable";
    case ValueKernel::AVX2:
      return "avx2";
    case ValueKernel::AVX512:
      return "avx512";
    case ValueKernel::NEON:
      return "neon";
  }
  return "unknown";
}

bool value_kernel_runs_here(ValueKernel kernel) {
  switch (kernel) {
    case ValueKernel::PORTABLE:
      return true;
#if GRIDMORPH_HAS_X86_KERNELS
    case ValueKernel::AVX2:
      return avx2_kernel_supported();
    case ValueKernel::AVX512:
      return avx512_kernel_supported();
#endif
#if GRIDMORPH_HAS_NEON_KERNEL
    case ValueKernel::NEON:
      return true;
#endif
    default:
      return false;
  }
}

ValueKernel chosen_value_kernel() {
  static const ValueKernel chosen = [] {
#if defined(GRIDMORPH_FIXED_KERNEL)
    constexpr ValueKernel preferences[] = {ValueKernel::GRIDMORPH_FIXED_KERNEL};
#else
    constexpr ValueKernel preferences[] = {ValueKernel::AVX512, ValueKernel::AVX2, ValueKernel::NEON};
#endif
    for (ValueKernel kernel : preferences)
      if (value_kernel_runs_here(kernel)) return kernel;
    return ValueKernel::PORTABLE;
  }();
  return chosen;
}

std::size_t compose_value_columns_with(ValueKernel kernel, char* out, const float* values, std::size_t length,
                                       std::size_t columns) {
  switch (kernel) {
#if GRIDMORPH_HAS_X86_KERNELS
    case ValueKernel::AVX2:
      return compose_value_columns_avx2(out, values, length, columns);
    case ValueKernel::AVX512:
      return compose_value_columns_avx512(out, values, length, columns);
#endif
#if GRIDMORPH_HAS_NEON_KERNEL
    case ValueKernel::NEON:
      return compose_value_columns_neon(out, values, length, columns);
#endif
    default:
      return compose_value_columns_portable(out, values, length, columns);
  }
}

}  // namespace gridmorph
