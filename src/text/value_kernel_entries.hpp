// The entry points of the vector kernels, each defined in a file of its own
// that the build includes only for its processor family.  Only the kernel
// dispatch (value_kernels.cpp) calls them.
#pragma once

#include <cstddef>

namespace gridmorph {

bool avx512_kernel_supported();
std::size_t compose_value_columns_avx512(char* out, const float* values, std::size_t length, std::size_t columns);

}  // namespace gridmorph
