// The kernels that form value records, the bulk of the program's work.
// Every kernel gives the same text, byte for byte; they differ only in the
// processor instructions they use.  Each lives in a file of its own, built
// only for the processors that have its instructions; this header is the
// one way in.
#pragma once

#include <cstddef>
#include <string_view>

namespace gridmorph {

// Every kernel, slowest first, one row each: X(KERNEL, name, built).
//   KERNEL  its enumerator
//   name    its name for the build option, the tests and the benchmarks,
//           and the stem of its entry points name_kernel_supported() and
//           compose_value_columns_name() (value_kernel_entries.hpp)
//   built   whether the build compiles it: a macro the build sets to 0 or 1
// The enumeration, the names and the dispatch are all made from this table.
#define GRIDMORPH_VALUE_KERNELS(X)              \
  X(PORTABLE, portable, 1)                      \
  X(AVX2, avx2, GRIDMORPH_HAS_X86_KERNELS)      \
  X(AVX512, avx512, GRIDMORPH_HAS_X86_KERNELS)  \
  X(NEON, neon, GRIDMORPH_HAS_NEON_KERNEL)

#define GRIDMORPH_KERNEL_ENUMERATOR(KERNEL, name, built) KERNEL,
enum class ValueKernel : unsigned char { GRIDMORPH_VALUE_KERNELS(GRIDMORPH_KERNEL_ENUMERATOR) };
#undef GRIDMORPH_KERNEL_ENUMERATOR

#define GRIDMORPH_KERNEL_ELEMENT(KERNEL, name, built) ValueKernel::KERNEL,
inline constexpr ValueKernel ALL_VALUE_KERNELS[] = {GRIDMORPH_VALUE_KERNELS(GRIDMORPH_KERNEL_ELEMENT)};
#undef GRIDMORPH_KERNEL_ELEMENT

std::string_view value_kernel_name(ValueKernel kernel);

// Whether the kernel is built into this program and this processor has its
// instructions.
bool value_kernel_runs_here(ValueKernel kernel);

// The kernel the program uses.  Chosen by the build option GRIDMORPH_KERNEL;
// with "auto", the fastest that runs here (the last of the table): AVX-512,
// else AVX2, else the portable one on x86-64, NEON on aarch64.  A kernel
// fixed by the build that this processor cannot run gives way to the
// portable one.
ValueKernel chosen_value_kernel();

// As compose_value_columns (text/records.hpp), with the given kernel, which
// must run here.  Writes up to VALUE_RECORDS_SLACK characters past the text
// it returns the length of.
std::size_t compose_value_columns_with(ValueKernel kernel, char* out, const float* values, std::size_t length,
                                       std::size_t columns);

}  // namespace gridmorph
