// The entry points of the kernels, each defined in a file of its own that
// the build includes only for its processor family and compiles for its
// instruction set: for every row of GRIDMORPH_VALUE_KERNELS,
//   bool name_kernel_supported();   whether this processor has the instructions
//   std::size_t compose_value_columns_name(char* out, const float* values,
//                                          std::size_t length, std::size_t columns);
// Only the kernel dispatch (value_kernels.cpp) calls them, and only after
// checking that the processor has the instructions.
#pragma once

#include <cstddef>

#include "text/value_kernels.hpp"

namespace gridmorph {

#define GRIDMORPH_KERNEL_ENTRIES(KERNEL, name, built) \
  bool name##_kernel_supported();                      \
  std::size_t compose_value_columns_##name(char* out, const float* values, std::size_t length, std::size_t columns);
GRIDMORPH_VALUE_KERNELS(GRIDMORPH_KERNEL_ENTRIES)
#undef GRIDMORPH_KERNEL_ENTRIES

}  // namespace gridmorph
