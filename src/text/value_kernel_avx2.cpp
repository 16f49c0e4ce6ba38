// The value records four fields at a time with 256-bit vectors (AVX2; the
// build compiles this file for it, and the kernel dispatch calls it only on
// processors that have it).  AVX2 shuffles bytes only within 128-bit
// halves, so each half, two fields, is placed on its own, from its two
// head and two tail words copied into both halves of a register.
#include <immintrin.h>

#include "text/value_kernel_entries.hpp"
#include "text/value_lanes.hpp"

namespace gridmorph {
namespace {

// The placement of two fields as two byte shuffles, one taking from the
// head words and one from the tail words (an index with bit 7 set gives a
// zero byte), whose results are joined.
struct HalfShuffles {
  std::uint8_t from_head[VALUES_PER_RECORD][32];
  std::uint8_t from_tail[VALUES_PER_RECORD][32];
};

constexpr HalfShuffles make_half_shuffles() {
  HalfShuffles s{};
  for (int position = 0; position < VALUES_PER_RECORD; ++position) {
    for (int b = 0; b < 32; ++b) {
      const int source = PLACEMENT<2>.index[position][b];
      s.from_head[position][b] = static_cast<std::uint8_t>(source < 16 ? source : 0x80);
      s.from_tail[position][b] = static_cast<std::uint8_t>(source < 16 ? 0x80 : source - 16);
    }
  }
  return s;
}

constexpr HalfShuffles HALF_SHUFFLES = make_half_shuffles();

struct Avx2 {
  static constexpr int LANES = 4;
  using V = Lanes<LANES>;

  static V load(const float* values, int count) {
    const __m128i bits =
        count == LANES ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(values))
                       : _mm_maskload_epi32(reinterpret_cast<const int*>(values),
                                            _mm_cmpgt_epi32(_mm_set1_epi32(count), _mm_setr_epi32(0, 1, 2, 3)));
    return reinterpret_cast<V>(_mm256_cvtepu32_epi64(bits));
  }
  static V mul32(V a, V b) {
    return reinterpret_cast<V>(_mm256_mul_epu32(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
  }
  static V lookup(const std::uint64_t* table, V index) {
    return V{table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
  }
  static void place_half(char* out, __m128i head, __m128i tail, int position) {
    const __m256i shuffled_head = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(head), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(HALF_SHUFFLES.from_head[position])));
    const __m256i shuffled_tail = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(tail), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(HALF_SHUFFLES.from_tail[position])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_or_si256(shuffled_head, shuffled_tail));
  }
  static V opaque(V x) {
    __asm__("" : "+x"(x));
    return x;
  }
  static unsigned mask_bits(Mask<LANES> mask) {
    return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(mask)));
  }
  static void place(char* out, const LaneFields<LANES>& fields, int position) {
    const auto head = reinterpret_cast<__m256i>(fields.head);
    const auto tail = reinterpret_cast<__m256i>(fields.tail);
    place_half(out, _mm256_castsi256_si128(head), _mm256_castsi256_si128(tail), position);
    place_half(out + BATCH_STEPS<2>.length[position], _mm256_extracti128_si256(head, 1),
               _mm256_extracti128_si256(tail, 1), BATCH_STEPS<2>.next[position]);
  }
};

}  // namespace

bool avx2_kernel_supported() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

std::size_t compose_value_columns_avx2(char* out, const float* values, std::size_t length, std::size_t columns) {
  return compose_columns<Avx2>(out, values, length, columns);
}

}  // namespace gridmorph
