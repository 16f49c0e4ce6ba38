// The entry points of the vector kernels, each defined in a file of its own
// that the build includes only for its processor family and compiles for
// its instruction set.  Only the kernel dispatch (value_kernels.cpp) calls
// them, and only after checking that the processor has the instructions.
#pragma once

#include <cstddef>

namespace gridmorph {

bool avx512_kernel_supported();
std::size_t compose_value_columns_avx512(char* out, const float* values, std::size_t length, std::size_t columns);

bool avx2_kernel_supported();
std::size_t compose_value_columns_avx2(char* out, const float* values, std::size_t length, std::size_t columns);

std::size_t compose_value_columns_neon(char* out, const float* values, std::size_t length, std::size_t columns);

}  // namespace gridmorph
