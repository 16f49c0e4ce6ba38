// The arithmetic environment of the run.
#pragma once

namespace gridmorph {

// Switches the floating-point unit to flush-to-zero and denormals-are-zero,
// leaving round-to-nearest and every exception masked.
void set_run_arithmetic();

}  // namespace gridmorph
