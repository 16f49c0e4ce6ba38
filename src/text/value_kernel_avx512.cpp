// Value records eight exponent fields at a time, in 64-bit vector lanes.
//
// Each lane scales its value to five digits with one integer product, as the
// scalar fast path does, but with a multiplier shortened to 40 bits so that
// the product fits one 64-bit lane: value × 10^s × 2^46 = m × multiplier,
// m the 24-bit significand.  The multiplier is exact wherever a tie at the
// fifth digit can occur; elsewhere it falls short by less than one unit, so
// the product falls short by less than m < 2^24 units of 2^-46 and the
// rounding follows from it unless the fraction lies that close below one
// half.  Such lanes, and the values outside the fast range (subnormals,
// 2^16 and up, infinities, NaN), are written afterwards by the exact path.
// The two words of each field are then placed at their 13-character
// positions, line feeds included, by two byte permutations.
#include "text/value_kernel_entries.hpp"

#include <cstdint>

#include "text/decimal_powers.hpp"
#include "text/exponent_field.hpp"
#include "text/number_text.hpp"
#include "text/records.hpp"

// g++ 12's 512-bit intrinsics start from a deliberately undefined vector,
// which its uninitialized-use analysis reports as a false positive.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace gridmorph {
namespace {

constexpr int VALUES_PER_RECORD = 6;
constexpr int LANES = 8;
static_assert(VALUE_FORMAT.group_count == 1 && VALUE_FORMAT.groups[0].repeat == VALUES_PER_RECORD &&
              VALUE_FORMAT.groups[0].field_count == 1 && VALUE_FORMAT.groups[0].fields[0] == FieldKind::EXPONENT_13_5);

constexpr int FRACTION_BITS = 46;
constexpr std::uint64_t MULTIPLIER_MASK = (std::uint64_t{1} << 40) - 1;
constexpr int K_SHIFT = 48;      // bits 48..55: the binade's decimal exponent k + 64
constexpr int EXACT_SHIFT = 63;  // bit 63: the multiplier is exact

// Per biased exponent (all 256, zero outside the fast range): the multiplier
// 5^s × 2^(e+s+46) rounded down, s = 4 - k for the decimal exponent k of the
// binade's smallest value, with k and whether the multiplier is exact.
struct ScalingTable {
  std::uint64_t entries[256];
};

constexpr ScalingTable make_scaling_table() {
  using decimal::u128;
  ScalingTable table{};
  for (int biased = 1; biased < static_cast<int>(decimal::FAST_BIASED_END); ++biased) {
    const int e = biased - 150;  // values m × 2^e, 2^23 ≤ m < 2^24
    const int k = decimal::floor_log10_pow2(e + 23);
    const int s = 4 - k;
    const int shift = e + s + FRACTION_BITS;
    const u128 power = decimal::POWERS.pow5[s];
    const u128 multiplier = shift >= 0 ? power << shift : power >> -shift;
    // m × 2^e × 10^s < 2 × 10^5 in a binade, so the product stays below 2^64.
    if (multiplier > MULTIPLIER_MASK) throw "multiplier wider than 40 bits";
    table.entries[biased] = static_cast<std::uint64_t>(multiplier) | static_cast<std::uint64_t>(k + 64) << K_SHIFT |
                            static_cast<std::uint64_t>(shift >= 0 ? 1 : 0) << EXACT_SHIFT;
  }
  return table;
}

constexpr ScalingTable SCALINGS = make_scaling_table();

// A batch of eight values starts at position 0, 2 or 4 of its record (eight
// is 2 more than a record's six): its phase.  For each phase, the text of the
// batch taken from the lanes' two words, byte by byte; a line feed follows
// each value that ends a record.  Indices below 64 take from the head words,
// from 64 on from the tail words.
//   head: ' ', sign, '0', '.', d1, d2, d3, d4     (characters 0-7 of a field)
//   tail: '\n', -, -, d5, 'E', sign, e1, e2     (characters 8-12 from byte 3)
constexpr int PHASES = 3;

constexpr int newlines_before(int phase, int value) { return (2 * phase + value) / VALUES_PER_RECORD; }

constexpr int field_offset(int phase, int value) {
  return static_cast<int>(EXPONENT_WIDTH) * value + newlines_before(phase, value);
}

constexpr int batch_length(int phase, int values) { return field_offset(phase, values); }

struct Permutations {
  std::uint8_t index[PHASES][128];
};

constexpr Permutations make_permutations() {
  Permutations p{};
  for (int phase = 0; phase < PHASES; ++phase) {
    for (int value = 0; value < LANES; ++value) {
      const int offset = field_offset(phase, value);
      for (int c = 0; c < static_cast<int>(EXPONENT_WIDTH); ++c)
        p.index[phase][offset + c] = static_cast<std::uint8_t>(c < 8 ? 8 * value + c : 64 + 8 * value + c - 5);
      if ((2 * phase + value) % VALUES_PER_RECORD == VALUES_PER_RECORD - 1)
        p.index[phase][offset + static_cast<int>(EXPONENT_WIDTH)] = static_cast<std::uint8_t>(64 + 8 * value);
    }
  }
  return p;
}

constexpr Permutations PERMUTATIONS = make_permutations();
static_assert(batch_length(0, LANES) == 105 && batch_length(1, LANES) == 105 && batch_length(2, LANES) == 106);
static_assert(VALUE_RECORDS_SLACK >= 128 - EXPONENT_WIDTH);

#define GRIDMORPH_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

GRIDMORPH_VECTOR_TARGET inline __m512i broadcast(std::uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }

// The eight fields of a batch: the two words of each lane, and the lanes the
// exact path must redo.
struct Fields {
  __m512i head;
  __m512i tail;
  __mmask8 redo;
};

GRIDMORPH_VECTOR_TARGET inline Fields convert(__m256i value_bits) {
  const __m512i bits = _mm512_cvtepu32_epi64(value_bits);
  const __m512i one = broadcast(1);
  const __m512i biased = _mm512_and_si512(_mm512_srli_epi64(bits, 23), broadcast(0xff));
  const __mmask8 zero = _mm512_testn_epi64_mask(bits, broadcast(0x7fffffff));
  const __mmask8 fast =
      _mm512_cmplt_epu64_mask(_mm512_sub_epi64(biased, one), broadcast(decimal::FAST_BIASED_END - 1));
  const __m512i entry = _mm512_i64gather_epi64(biased, SCALINGS.entries, 8);
  const __mmask8 exact = _mm512_test_epi64_mask(entry, broadcast(std::uint64_t{1} << EXACT_SHIFT));

  // m × multiplier from two 32 × 32-bit products (m < 2^24, multiplier < 2^40).
  const __m512i m = _mm512_or_si512(_mm512_and_si512(bits, broadcast(0x7fffff)), broadcast(0x800000));
  const __m512i multiplier = _mm512_and_si512(entry, broadcast(MULTIPLIER_MASK));
  const __m512i product = _mm512_add_epi64(_mm512_mul_epu32(m, multiplier),
                                           _mm512_slli_epi64(_mm512_mul_epu32(m, _mm512_srli_epi64(multiplier, 32)), 32));
  const __m512i q0 = _mm512_srli_epi64(product, FRACTION_BITS);
  const __m512i f0 = _mm512_and_si512(product, broadcast((std::uint64_t{1} << FRACTION_BITS) - 1));

  // Six integer digits: the value lies in the binade's upper decade, so one
  // digit more moves into the fraction, which is then r + f0 in tenths.
  const __mmask8 upper = _mm512_cmpge_epu64_mask(q0, broadcast(100000));
  const __m512i tenth = _mm512_srli_epi64(_mm512_mul_epu32(q0, broadcast(3435973837u)), 35);  // q0 / 10
  const __m512i r = _mm512_sub_epi64(q0, _mm512_mul_epu32(tenth, broadcast(10)));
  const __m512i q = _mm512_mask_mov_epi64(q0, upper, tenth);
  const __m512i fraction = _mm512_mask_mov_epi64(f0, upper, _mm512_or_si512(_mm512_slli_epi64(r, FRACTION_BITS), f0));
  const __m512i half = _mm512_mask_mov_epi64(broadcast(std::uint64_t{1} << (FRACTION_BITS - 1)), upper,
                                             broadcast(std::uint64_t{5} << FRACTION_BITS));

  // Round to nearest, ties to even.  A short multiplier leaves no exact tie
  // to find, so there a fraction of one half or more rounds up; within 2^24
  // below one half the shortfall may hide one half or more.
  const __mmask8 above = _mm512_cmpgt_epu64_mask(fraction, half);
  const __mmask8 at_half = _mm512_cmpeq_epu64_mask(fraction, half);
  const __mmask8 odd = _mm512_test_epi64_mask(q, one);
  const __mmask8 up = static_cast<__mmask8>(above | (at_half & (odd | static_cast<__mmask8>(~exact))));
  const __mmask8 unsure = static_cast<__mmask8>(
      ~exact & _mm512_cmplt_epu64_mask(_mm512_sub_epi64(_mm512_sub_epi64(half, one), fraction),
                                       broadcast((std::uint64_t{1} << 24) - 1)));
  __m512i digits = _mm512_mask_add_epi64(q, up, q, one);
  const __mmask8 carry = _mm512_cmpeq_epu64_mask(digits, broadcast(100000));  // 9.99996 → 0.10000E+02
  digits = _mm512_mask_mov_epi64(digits, carry, broadcast(10000));

  // The written exponent k + 1, one more in the upper decade and after a carry.
  __m512i exponent = _mm512_sub_epi64(_mm512_and_si512(_mm512_srli_epi64(entry, K_SHIFT), broadcast(0xff)), broadcast(63));
  exponent = _mm512_mask_add_epi64(exponent, upper, exponent, one);
  exponent = _mm512_mask_add_epi64(exponent, carry, exponent, one);

  // A zero of either sign is "0.00000E+00" without a sign.
  digits = _mm512_maskz_mov_epi64(static_cast<__mmask8>(~zero), digits);
  exponent = _mm512_maskz_mov_epi64(static_cast<__mmask8>(~zero), exponent);
  const __mmask8 negative =
      static_cast<__mmask8>(_mm512_test_epi64_mask(bits, broadcast(std::uint64_t{1} << 31)) & ~zero);

  // The five digits by fixed-point multiplication: digits × ceil(2^32 / 10^4)
  // holds the first digit above bit 32 and the rest as a binary fraction;
  // each multiplication of the fraction by ten brings up the next.
  __m512i t = _mm512_mul_epu32(digits, broadcast(429497));
  const __m512i d1 = _mm512_srli_epi64(t, 32);
  t = _mm512_mul_epu32(t, broadcast(10));
  const __m512i d2 = _mm512_srli_epi64(t, 32);
  t = _mm512_mul_epu32(t, broadcast(10));
  const __m512i d3 = _mm512_srli_epi64(t, 32);
  t = _mm512_mul_epu32(t, broadcast(10));
  const __m512i d4 = _mm512_srli_epi64(t, 32);
  t = _mm512_mul_epu32(t, broadcast(10));
  const __m512i d5 = _mm512_srli_epi64(t, 32);

  const __m512i magnitude = _mm512_abs_epi64(exponent);
  const __m512i tens = _mm512_srli_epi64(_mm512_mul_epu32(magnitude, broadcast(205)), 11);  // below 1029: / 10
  const __m512i ones = _mm512_sub_epi64(magnitude, _mm512_mul_epu32(tens, broadcast(10)));
  const __mmask8 negative_exponent = _mm512_cmplt_epi64_mask(exponent, _mm512_setzero_si512());

  constexpr std::uint64_t HEAD = ' ' | std::uint64_t{' '} << 8 | std::uint64_t{'0'} << 16 | std::uint64_t{'.'} << 24 |
                                 std::uint64_t{0x30303030} << 32;
  __m512i head = _mm512_or_si512(_mm512_or_si512(broadcast(HEAD), _mm512_slli_epi64(d1, 32)),
                                 _mm512_or_si512(_mm512_slli_epi64(d2, 40), _mm512_slli_epi64(d3, 48)));
  head = _mm512_or_si512(head, _mm512_slli_epi64(d4, 56));
  head = _mm512_mask_add_epi64(head, negative, head, broadcast(std::uint64_t{'-' - ' '} << 8));

  constexpr std::uint64_t TAIL = '\n' | std::uint64_t{'0'} << 24 | std::uint64_t{'E'} << 32 |
                                 std::uint64_t{'+'} << 40 | std::uint64_t{'0'} << 48 | std::uint64_t{'0'} << 56;
  __m512i tail = _mm512_or_si512(_mm512_or_si512(broadcast(TAIL), _mm512_slli_epi64(d5, 24)),
                                 _mm512_or_si512(_mm512_slli_epi64(tens, 48), _mm512_slli_epi64(ones, 56)));
  tail = _mm512_mask_add_epi64(tail, negative_exponent, tail, broadcast(std::uint64_t{'-' - '+'} << 40));

  const __mmask8 redo = static_cast<__mmask8>(~zero & (~fast | unsure));
  return {head, tail, redo};
}

// Forms the batch of `count` ≤ 8 values at `out` in the given phase; returns
// its length.  Writes 128 characters whatever the count.
GRIDMORPH_VECTOR_TARGET inline std::size_t write_batch(char* out, const float* values, int count, int phase) {
  const __m256i bits = count == LANES ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values))
                                      : _mm256_maskz_loadu_epi32(static_cast<__mmask8>((1u << count) - 1), values);
  const Fields fields = convert(bits);
  const __m512i low_index = _mm512_loadu_si512(PERMUTATIONS.index[phase]);
  const __m512i high_index = _mm512_loadu_si512(PERMUTATIONS.index[phase] + 64);
  _mm512_storeu_si512(out, _mm512_permutex2var_epi8(fields.head, low_index, fields.tail));
  _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi8(fields.head, high_index, fields.tail));
  for (unsigned redo = fields.redo & ((1u << count) - 1); redo != 0; redo &= redo - 1) {
    const int lane = __builtin_ctz(redo);
    write_exponent_field_exactly(out + field_offset(phase, lane), values[lane]);
  }
  return static_cast<std::size_t>(batch_length(phase, count));
}

// The records of one column.
GRIDMORPH_VECTOR_TARGET inline char* write_column(char* p, const float* values, std::size_t count) {
  int phase = 0;
  std::size_t first = 0;
  for (; first + LANES <= count; first += LANES) {
    p += write_batch(p, values + first, LANES, phase);
    phase = phase == PHASES - 1 ? 0 : phase + 1;
  }
  if (first < count) p += write_batch(p, values + first, static_cast<int>(count - first), phase);
  if (count % VALUES_PER_RECORD != 0) *p++ = '\n';  // the last record is short
  return p;
}

// Many columns in one call: short columns would otherwise pay the setup of
// the vector constants once per column.
GRIDMORPH_VECTOR_TARGET std::size_t compose_with_vectors(char* out, const float* values, std::size_t length,
                                                         std::size_t columns) {
  char* p = out;
  for (std::size_t c = 0; c < columns; ++c) p = write_column(p, values + c * length, length);
  return static_cast<std::size_t>(p - out);
}

}  // namespace

bool avx512_kernel_supported() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return supported;
}

std::size_t compose_value_columns_avx512(char* out, const float* values, std::size_t length, std::size_t columns) {
  return compose_with_vectors(out, values, length, columns);
}

}  // namespace gridmorph
