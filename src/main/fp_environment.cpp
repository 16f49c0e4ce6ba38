#include "main/fp_environment.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace gridmorph {

void set_run_arithmetic() {
#if defined(__x86_64__) || defined(__i386__)
  constexpr unsigned FLUSH_TO_ZERO = 0x8000;
  constexpr unsigned DENORMALS_ARE_ZERO = 0x0040;
  constexpr unsigned ALL_EXCEPTIONS_MASKED = 0x1f80;
  constexpr unsigned ROUNDING_MODE = 0x6000;  // zero: nearest, ties to even
  unsigned csr = _mm_getcsr();
  csr &= ~ROUNDING_MODE;
  csr |= FLUSH_TO_ZERO | DENORMALS_ARE_ZERO | ALL_EXCEPTIONS_MASKED;
  _mm_setcsr(csr);
#elif defined(__aarch64__)
  // FZ flushes both subnormal inputs and outputs; RMode 0 is nearest-even,
  // and the trap enable bits stay clear.
  unsigned long fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= 1ul << 24;
  fpcr &= ~((3ul << 22) | (0x9ful << 8));
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#else
#error "no flush-to-zero control known for this processor"
#endif
}

}  // namespace gridmorph
