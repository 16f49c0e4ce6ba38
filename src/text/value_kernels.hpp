// The kernels that form value records, the bulk of the program's work.
// Every kernel gives the same text, byte for byte; they differ only in the
// processor instructions they use.  Each lives in a file of its own, built
// only for the processors that have its instructions; this header is the
// one way in.
#pragma once

#include <cstddef>
#include <string_view>

namespace gridmorph {

enum class ValueKernel : unsigned char { PORTABLE, AVX2, AVX512, NEON };
inline constexpr ValueKernel ALL_VALUE_KERNELS[] = {ValueKernel::PORTABLE, ValueKernel::AVX2, ValueKernel::AVX512,
                                                    ValueKernel::NEON};

std::string_view value_kernel_name(ValueKernel kernel);

// Whether the kernel is built into this program and this processor has its
// instructions.
bool value_kernel_runs_here(ValueKernel kernel);

// The kernel the program uses.  Chosen by the build option GRIDMORPH_KERNEL;
// with "auto", the fastest that runs here: AVX-512, else AVX2, else the
// portable one on x86-64, NEON on aarch64.  A kernel fixed by the build that
// this processor cannot run gives way to the portable one.
ValueKernel chosen_value_kernel();

// As compose_value_columns (text/records.hpp), with the given kernel, which
// must run here.  Writes up to VALUE_RECORDS_SLACK characters past the text
// it returns the length of.
std::size_t compose_value_columns_with(ValueKernel kernel, char* out, const float* values, std::size_t length,
                                       std::size_t columns);

}  // namespace gridmorph
