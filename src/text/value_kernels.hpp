// The kernels that form value records, the bulk of the program's work.
// Every kernel gives the same text, byte for byte; they differ only in the
// processor instructions they use.  Each lives in a file of its own, built
// only for the processors that have its instructions; this header is the
// one way in.
#pragma once

#include <cstddef>
#include <string_view>

namespace gridmorph {

enum class ValueKernel : unsigned char { PORTABLE, AVX512 };
inline constexpr ValueKernel ALL_VALUE_KERNELS[] = {ValueKernel::PORTABLE, ValueKernel::AVX512};

std::string_view value_kernel_name(ValueKernel kernel);

// Whether the kernel is built into this program and this processor has its
// instructions.
bool value_kernel_runs_here(ValueKernel kernel);

// The kernel the program uses: the fastest that runs here.
ValueKernel chosen_value_kernel();

// As compose_value_columns (text/records.hpp), with the given kernel, which
// must run here.  Writes up to VALUE_RECORDS_SLACK characters past the text
// it returns the length of.
std::size_t compose_value_columns_with(ValueKernel kernel, char* out, const float* values, std::size_t length,
                                       std::size_t columns);

}  // namespace gridmorph
