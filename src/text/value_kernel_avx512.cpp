// The value records eight fields at a time with 512-bit vectors (AVX-512 F,
// BW, VL and VBMI; the build compiles this file for them, and the kernel
// dispatch calls it only on processors that have them).  The byte placement
// is two permutations across both words of all lanes.
// g++ 12's 512-bit intrinsics start from a deliberately undefined vector,
// which its uninitialized-use analysis reports as a false positive.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "text/value_kernel_entries.hpp"
#include "text/value_lanes.hpp"

namespace gridmorph {
namespace {

struct Avx512 {
  static constexpr int LANES = 8;
  static constexpr bool MASK_REGISTERS = true;
  using V = Lanes<LANES>;

  static V load(const float* values, int count) {
    const __m256i bits = count == LANES ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values))
                                        : _mm256_maskz_loadu_epi32(static_cast<__mmask8>((1u << count) - 1), values);
    return reinterpret_cast<V>(_mm512_cvtepu32_epi64(bits));
  }
  static V mul32(V a, V b) {
    return reinterpret_cast<V>(_mm512_mul_epu32(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b)));
  }
  static V opaque(V x) {
    __asm__("" : "+v"(x));
    return x;
  }
  static unsigned mask_bits(Mask<LANES> mask) {
    const auto m = reinterpret_cast<__m512i>(mask);
    return _mm512_test_epi64_mask(m, m);
  }
  static void place(char* out, const LaneFields<LANES>& fields, int position) {
    const auto head = reinterpret_cast<__m512i>(fields.head);
    const auto tail = reinterpret_cast<__m512i>(fields.tail);
    const std::uint8_t* index = PLACEMENT<LANES>.index[position];
    _mm512_storeu_si512(out, _mm512_permutex2var_epi8(head, _mm512_loadu_si512(index), tail));
    _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi8(head, _mm512_loadu_si512(index + 64), tail));
  }
};

static_assert(LaneIsa<Avx512>);

}  // namespace

bool avx512_kernel_supported() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return supported;
}

std::size_t compose_value_columns_avx512(char* out, const float* values, std::size_t length, std::size_t columns) {
  return compose_columns<Avx512>(out, values, length, columns);
}

}  // namespace gridmorph
