// The value records four fields at a time with 256-bit vectors (AVX2; the
// build compiles this file for it, and the kernel dispatch calls it only on
// processors that have it).  A lane's head word followed by its tail word
// is its field and a line feed, so the placement pairs them up, one field
// per 128-bit half, and stores each field on its own, 16 bytes at its place
// in the text: a field that ends a record keeps its line feed, any other
// has it (and the two bytes after) overwritten by the next field's store.
#include <immintrin.h>

#include "text/value_kernel_entries.hpp"
#include "text/value_lanes.hpp"

namespace gridmorph {
namespace {

// Where each of the four fields of a batch starts, by the position the
// batch starts at.
struct FieldOffsets {
  int at[VALUES_PER_RECORD][4];
};

constexpr FieldOffsets make_field_offsets() {
  FieldOffsets f{};
  for (int position = 0; position < VALUES_PER_RECORD; ++position)
    for (int value = 0; value < 4; ++value) f.at[position][value] = field_offset(position, value);
  return f;
}

constexpr FieldOffsets FIELD_OFFSETS = make_field_offsets();
static_assert(VALUE_RECORDS_SLACK >= 16, "a column's last field is stored 16 bytes wide");

struct Avx2 {
  static constexpr int LANES = 4;
  static constexpr bool MASK_REGISTERS = false;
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
    const __m256i even = _mm256_unpacklo_epi64(head, tail);  // fields 0 and 2
    const __m256i odd = _mm256_unpackhi_epi64(head, tail);   // fields 1 and 3
    const int* at = FIELD_OFFSETS.at[position];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at[1]), _mm256_castsi256_si128(odd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at[2]), _mm256_extracti128_si256(even, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at[3]), _mm256_extracti128_si256(odd, 1));
  }
};

static_assert(LaneIsa<Avx2>);

}  // namespace

bool avx2_kernel_supported() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

std::size_t compose_value_columns_avx2(char* out, const float* values, std::size_t length, std::size_t columns) {
  return compose_columns<Avx2>(out, values, length, columns);
}

}  // namespace gridmorph
