/*
 * Turns the kernel table into name lookup, availability tests, selection and dispatch. Selection
 * relies on the availability test, and its result is meant to be passed to the dispatcher, which
 * checks only whether a kernel was built, not whether the processor can run it.
 */
#include "text/value_kernels.hpp"

#include <iterator>

#include "text/value_kernel_entries.hpp"

// Each switch below is made from the kernel table.  A kernel this build
// leaves out sits in a discarded branch, so its entry points need no
// definition.
namespace gridmorph {

std::string_view value_kernel_name(ValueKernel kernel) {
  switch (kernel) {
#define GRIDMORPH_KERNEL_NAME(KERNEL, name, built) \
  case ValueKernel::KERNEL:                         \
    return #name;
    GRIDMORPH_VALUE_KERNELS(GRIDMORPH_KERNEL_NAME)
#undef GRIDMORPH_KERNEL_NAME
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer.
  return "unknown";
}

bool value_kernel_runs_here(ValueKernel kernel) {
  switch (kernel) {
#define GRIDMORPH_KERNEL_RUNS_HERE(KERNEL, name, built) \
  case ValueKernel::KERNEL:                              \
    if constexpr (built)                                 \
      return name##_kernel_supported();                  \
    else                                                 \
      return false;
    GRIDMORPH_VALUE_KERNELS(GRIDMORPH_KERNEL_RUNS_HERE)
#undef GRIDMORPH_KERNEL_RUNS_HERE
  }
  return false;
}

ValueKernel chosen_value_kernel() {
  // The initialiser runs once, on the first call, even with concurrent callers; later calls reuse
  // its answer.
  static const ValueKernel chosen = [] {
#if defined(GRIDMORPH_FIXED_KERNEL)
    if (value_kernel_runs_here(ValueKernel::GRIDMORPH_FIXED_KERNEL)) return ValueKernel::GRIDMORPH_FIXED_KERNEL;
#else
    // Starts one past the end, so the decrement must precede the read. With NEON unbuilt and
    // AVX-512 unsupported, both are rejected and AVX2 is tried next.
    for (auto kernel = std::end(ALL_VALUE_KERNELS); kernel != std::begin(ALL_VALUE_KERNELS);)
      if (value_kernel_runs_here(*--kernel)) return *kernel;
#endif
    return ValueKernel::PORTABLE;
  }();
  return chosen;
}

std::size_t compose_value_columns_with(ValueKernel kernel, char* out, const float* values, std::size_t length,
                                       std::size_t columns) {
  switch (kernel) {
#define GRIDMORPH_KERNEL_COMPOSE(KERNEL, name, built)                  \
  case ValueKernel::KERNEL:                                             \
    if constexpr (built) return compose_value_columns_##name(out, values, length, columns); \
    break;
    GRIDMORPH_VALUE_KERNELS(GRIDMORPH_KERNEL_COMPOSE)
#undef GRIDMORPH_KERNEL_COMPOSE
  }
  // An unbuilt kernel breaks out to here, as does an unknown value.
  return compose_value_columns_portable(out, values, length, columns);
}

}  // namespace gridmorph
