#include "base/fp_environment.hpp"

#include <cfenv>

namespace gridmorph {

void set_run_arithmetic() {
  std::fesetround(FE_TONEAREST);
  std::fenv_t previous;
  std::feholdexcept(&previous);  // clears the flags and masks every exception
}

}  // namespace gridmorph
