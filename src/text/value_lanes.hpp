// The value records formed several exponent fields at a time, one value per
// 64-bit lane: the algorithm written once, for any even number of lanes.
// Each kernel file (value_kernel_avx512.cpp, value_kernel_avx2.cpp,
// value_kernel_neon.cpp) includes it, compiled for its own instruction set,
// and supplies a type satisfying LaneIsa (below) with the few operations
// that need the processor's own instructions.
//
// Before each run of batches (a chunk), every value's binade data is copied
// from a 256-entry table (LANE_BINADES): a 32-bit multiplier, whether it is
// exact, and the exponent fields of the binade's two decades.  Each lane
// then scales its value to five digits with one 32 × 32-bit product, value
// × 10^s × 2^37 = m × multiplier, m the 24-bit significand.  The multiplier
// is exact wherever a tie at the fifth digit can occur; elsewhere it falls
// short by less than one unit, so the product falls short by less than
// m < 2^24 units of 2^-37, and the rounding follows from it unless the
// fraction lies that close below one half: one value in 8192 at most, and
// only below 2^-27 (7.5 × 10^-9), where the multipliers are short.  Such
// lanes, and the values outside the fast range (subnormals, 2^16 and up,
// infinities, NaN), are written afterwards by the exact path.  Each lane
// holds its field as two 8-byte words, a head and a tail, which the
// kernel's placement puts at their 13-character positions, line feeds
// included.
//
// Everything here has internal linkage: every kernel file gets its own copy,
// compiled for its instruction set, and none can stand in for another's.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "text/decimal_powers.hpp"
#include "text/exponent_field.hpp"
#include "text/field_formats.hpp"

namespace gridmorph {
namespace {

static_assert(VALUE_FORMAT.group_count == 1 && VALUE_FORMAT.groups[0].repeat == VALUES_PER_RECORD &&
              VALUE_FORMAT.groups[0].field_count == 1 && VALUE_FORMAT.groups[0].fields[0] == FieldKind::EXPONENT_13_5);

// N unsigned 64-bit lanes, and the masks that comparisons give: signed
// lanes of all ones or zero, usable as the condition of `?:`.  Every value
// compared here is below 2^63, so the comparisons are made signed, which
// every instruction set has.
template <int N>
struct LaneVector {
  typedef std::uint64_t type __attribute__((vector_size(8 * N)));
  typedef std::int64_t mask __attribute__((vector_size(8 * N)));
};
template <int N>
using Lanes = typename LaneVector<N>::type;
template <int N>
using Mask = typename LaneVector<N>::mask;

template <int N>
constexpr Lanes<N> broadcast(std::uint64_t x) {
  return Lanes<N>{} + x;
}

template <int N>
inline Mask<N> signed_lanes(Lanes<N> x) {
  return (Mask<N>)x;  // the same bits
}

// The binade data of the lanes, per biased exponent (all 256; no multiplier
// outside the fast range).  The scaling: the multiplier with 37 fraction
// bits in bits 0..31, whether it is exact in bit 63.  The exponent texts:
// the exponent field of the binade's lower decade, 10^(k+1), in bits 0..31,
// and of its upper decade, 10^(k+2), in bits 32..63.
constexpr int FRACTION_BITS = 37;
constexpr std::uint64_t MULTIPLIER_MASK = (std::uint64_t{1} << 32) - 1;
constexpr int EXACT_SHIFT = 63;

struct LaneBinade {
  std::uint64_t scaling;
  std::uint64_t exponent_texts;
};

struct LaneBinadeTable {
  LaneBinade entries[256];
};

// The exponent fields of a binade whose smallest value is 10^k or more.
constexpr std::uint64_t decade_exponent_texts(int k) {
  return exponent_text(k + 1) | std::uint64_t{exponent_text(k + 2)} << 32;
}

constexpr LaneBinadeTable make_lane_binade_table() {
  LaneBinadeTable table{};
  // Biased exponent 0: no multiplier (subnormals go to the exact path), and
  // a zero comes out as 0 × 10^0 with no rounding: "0.00000E+00".
  table.entries[0] = {std::uint64_t{1} << EXACT_SHIFT, decade_exponent_texts(-1)};
  for (int biased = 1; biased < static_cast<int>(decimal::FAST_BIASED_END); ++biased) {
    const int k = decimal::binade_decimal_exponent(biased);
    const decimal::BinadeScaling scaling = decimal::binade_scaling(biased, k, FRACTION_BITS);
    // m × 2^e × 10^s < 2 × 10^5 in a binade and m ≥ 2^23, so the multiplier
    // stays below 2 × 10^5 × 2^14 < 2^32 and the product below 2^55.
    if (scaling.multiplier > MULTIPLIER_MASK) throw "multiplier wider than 32 bits";
    table.entries[biased] = {static_cast<std::uint64_t>(scaling.multiplier) |
                                 static_cast<std::uint64_t>(scaling.exact ? 1 : 0) << EXACT_SHIFT,
                             decade_exponent_texts(k)};
  }
  return table;
}

constexpr LaneBinadeTable LANE_BINADES = make_lane_binade_table();

// The fields of one batch: each lane's two words, and a mask of the lanes
// the exact path must redo.
//   head: ' ', sign, '0', '.', d1, d2, d3, d4     (characters 0-7 of a field)
//   tail: d5, 'E', sign, e1, e2, '\n', -, -       (characters 8-12, a line feed)
// so that a head word followed by its tail word is the field and a line
// feed.
template <int N>
struct LaneFields {
  Lanes<N> head;
  Lanes<N> tail;
  Mask<N> redo;
};

constexpr std::uint64_t HEAD_TEXT = ' ' | std::uint64_t{' '} << 8 | std::uint64_t{'0'} << 16 |
                                   std::uint64_t{'.'} << 24 | std::uint64_t{0x30303030} << 32;
constexpr std::uint64_t TAIL_TEXT = '0' | std::uint64_t{'\n'} << 40;

// What an instruction set supplies, as a type with only static members:
//   LANES            the lane count, even, 2 to 8
//   MASK_REGISTERS   whether comparisons give mask registers (AVX-512)
//                    rather than vectors of all ones or zero per lane
//   load(values, count)   the bit patterns of count ≤ LANES values,
//                    zero-extended into the lanes, the rest zero
//   mul32(a, b)      the products of the low 32 bits of each lane
//   opaque(x)        x as a value the compiler cannot see through
//   mask_bits(mask)  bit i set where lane i of the mask is set
//   place(out, fields, position)   the batch's text as PLACEMENT describes
//                    it for a batch starting at that position of its
//                    record; may write up to Placement::BYTES characters
template <class Isa>
concept LaneIsa =
    requires(const float* values, int count, Lanes<Isa::LANES> x, Mask<Isa::LANES> mask, char* out,
             const LaneFields<Isa::LANES>& fields, int position) {
      { Isa::MASK_REGISTERS } -> std::convertible_to<bool>;
      { Isa::load(values, count) } -> std::same_as<Lanes<Isa::LANES>>;
      { Isa::mul32(x, x) } -> std::same_as<Lanes<Isa::LANES>>;
      { Isa::opaque(x) } -> std::same_as<Lanes<Isa::LANES>>;
      { Isa::mask_bits(mask) } -> std::same_as<unsigned>;
      { Isa::place(out, fields, position) } -> std::same_as<void>;
    } && Isa::LANES % 2 == 0 && Isa::LANES >= 2 && Isa::LANES <= 8;

// q / 10 for q < 2^32 as (q × ceil(2^35 / 10)) >> 35, exact for every q
// below 2^32 / 5, far above the six digits it is used on.
constexpr int TENTH_SHIFT = 35;
constexpr std::uint64_t TENTH_SCALE = ((std::uint64_t{1} << TENTH_SHIFT) + 9) / 10;
static_assert(TENTH_SCALE == 3435973837u);
// A lane's value is zero (of either sign) when its 31 bits below the sign,
// moved to the top of the lane, are.
constexpr int MAGNITUDE_TO_TOP = 33;
// A fraction within 2^24 below one half may hide one half or more under a
// short multiplier's shortfall (less than m < 2^24 units).
constexpr int UNSURE_BAND_BITS = 24;

// The constants of the lane algorithm, made once per run of batches and
// hidden from the optimiser (Isa::opaque), so that they stay in registers:
// left visible, compilers rebuild each one from an immediate on every batch.
template <int N>
struct LaneConstants {
  Lanes<N> significand, hidden_bit, fraction, five_digits_max, tenth, ten, upper_below_half, lower_below_half, one,
      carried, ten_thousand, first_digit, exponent_bytes, head, tail, minus_sign, negative_zero;
};

template <LaneIsa Isa>
inline LaneConstants<Isa::LANES> make_lane_constants() {
  constexpr int N = Isa::LANES;
  const auto constant = [](std::uint64_t x) { return Isa::opaque(broadcast<N>(x)); };
  return {constant(0x7fffff),
          constant(0x800000),
          constant((std::uint64_t{1} << FRACTION_BITS) - 1),
          constant(decimal::FIVE_DIGITS_MAX),
          constant(TENTH_SCALE),
          constant(10),
          constant((std::uint64_t{5} << FRACTION_BITS) - 1),
          constant((std::uint64_t{1} << (FRACTION_BITS - 1)) - 1),
          constant(1),
          constant(decimal::FIVE_DIGITS_MAX + 1),
          constant(10000),
          constant(FIRST_DIGIT_SCALE),
          constant(std::uint64_t{0xffffffff} << 8),
          constant(HEAD_TEXT),
          constant(TAIL_TEXT),
          constant(std::uint64_t{'-' - ' '} << 8),
          constant(0x80000000)};
}

// x + 1 in the lanes where mask is set.  Where comparisons give vectors
// (all ones, -1, where true), that is one subtraction; where they give mask
// registers (AVX-512), one masked addition.
template <LaneIsa Isa>
inline Lanes<Isa::LANES> plus_one_where(Mask<Isa::LANES> mask, Lanes<Isa::LANES> x,
                                        const LaneConstants<Isa::LANES>& constants) {
  if constexpr (Isa::MASK_REGISTERS)
    return mask ? x + constants.one : x;
  else
    return x - reinterpret_cast<Lanes<Isa::LANES>>(mask);
}

// The fields of N values from their bit patterns and their binade data.
template <LaneIsa Isa>
inline LaneFields<Isa::LANES> convert_lanes(Lanes<Isa::LANES> bits, Lanes<Isa::LANES> scaling,
                                           Lanes<Isa::LANES> exponent_texts,
                                           const LaneConstants<Isa::LANES>& constants) {
  constexpr int N = Isa::LANES;
  using V = Lanes<N>;
  const auto s = [](V x) { return signed_lanes<N>(x); };  // for signed comparisons
  const V exact = scaling >> EXACT_SHIFT;  // 1 where the multiplier is exact
  const Mask<N> zero = s(bits << MAGNITUDE_TO_TOP) == 0;  // either sign
  const Mask<N> outside = s(scaling << 32) == 0;  // no multiplier: subnormals, 2^16 and up, infinities, NaN (and zeros)

  const V m = (bits & constants.significand) | constants.hidden_bit;
  const V product = Isa::mul32(m, scaling);  // the multiplier is the low half
  const V q0 = product >> FRACTION_BITS;
  const V f0 = product & constants.fraction;

  // Six integer digits: the value lies in the binade's upper decade, so one
  // digit more moves into the fraction, which is then r + f0 in tenths.
  const Mask<N> upper = s(q0) > s(constants.five_digits_max);
  const V tenth = Isa::mul32(q0, constants.tenth) >> TENTH_SHIFT;  // q0 / 10
  const V r = q0 - Isa::mul32(tenth, constants.ten);
  const V q = upper ? tenth : q0;
  const V fraction = upper ? (r << FRACTION_BITS) | f0 : f0;
  const V below_half = upper ? constants.upper_below_half : constants.lower_below_half;  // one half less one unit

  // Round to nearest, ties to even.  An exact tie rounds up to an even
  // digit only; a short multiplier leaves no exact tie, so there one half or
  // more rounds up.  Both become "above one half less one unit" once one is
  // taken from the fraction where q is even and the multiplier exact.
  // Within 2^24 below one half a short multiplier's shortfall may hide one
  // half or more: unsure.
  const V keep = exact & ~q;  // 1 or 0
  V digits = plus_one_where<Isa>(s(fraction - keep) > s(below_half), q, constants);
  const Mask<N> unsure = s(((below_half - fraction) >> UNSURE_BAND_BITS) | exact) == 0;
  // A carry into a sixth digit (9.99996 → 0.10000E+02) can only come from
  // the lower decade (a binade spans less than a factor of ten), and takes
  // the upper decade's exponent.
  const Mask<N> carry = s(digits) == s(constants.carried);
  digits = carry ? constants.ten_thousand : digits;

  // The five digits by fixed-point multiplication (FIRST_DIGIT_SCALE), one
  // at a time.
  V t = Isa::mul32(digits, constants.first_digit);
  const V d1 = t >> 32;
  t = Isa::mul32(t, constants.ten);
  const V d2 = t >> 32;
  t = Isa::mul32(t, constants.ten);
  const V d3 = t >> 32;
  t = Isa::mul32(t, constants.ten);
  const V d4 = t >> 32;
  t = Isa::mul32(t, constants.ten);
  const V d5 = t >> 32;

  // The exponent field of the value's decade, from the binade's texts,
  // moved to bytes 1..4 of the tail word.  A zero gives 0 digits and "E+00"
  // by its table entry, and no sign: -0 is the only negative pattern not
  // above 2^31.
  const V exponent = (upper | carry ? exponent_texts >> 24 : exponent_texts << 8) & constants.exponent_bytes;
  const Mask<N> negative = s(bits) > s(constants.negative_zero);

  V head = constants.head | d1 << 32 | d2 << 40 | d3 << 48 | d4 << 56;
  head = negative ? head + constants.minus_sign : head;
  const V tail = constants.tail | d5 | exponent;

  return {head, tail, (outside & ~zero) | unsure};
}

// Where each character of a batch of N fields comes from, for a batch that
// starts at position p (0 to 5) of its record: byte b of the batch's text
// is byte index[p][b] of the lanes' words laid out as all head words, then
// all tail words.  A line feed follows each value that ends a record.
constexpr int newlines_before(int position, int value) { return (position + value) / VALUES_PER_RECORD; }

constexpr int field_offset(int position, int value) {
  return static_cast<int>(EXPONENT_WIDTH) * value + newlines_before(position, value);
}

template <int N>
struct Placement {
  static constexpr int BYTES = 16 * N;  // what the words hold, and the most a batch writes
  std::uint8_t index[VALUES_PER_RECORD][BYTES];
};

template <int N>
constexpr Placement<N> make_placement() {
  Placement<N> p{};
  for (int position = 0; position < VALUES_PER_RECORD; ++position) {
    for (int value = 0; value < N; ++value) {
      const int offset = field_offset(position, value);
      for (int character = 0; character < static_cast<int>(EXPONENT_WIDTH); ++character)
        p.index[position][offset + character] = static_cast<std::uint8_t>(
            character < 8 ? 8 * value + character : 8 * N + 8 * value + character - 8);
      if ((position + value) % VALUES_PER_RECORD == VALUES_PER_RECORD - 1)
        p.index[position][offset + static_cast<int>(EXPONENT_WIDTH)] = static_cast<std::uint8_t>(8 * N + 8 * value + 5);
    }
  }
  return p;
}

template <int N>
inline constexpr Placement<N> PLACEMENT = make_placement<N>();

static_assert(field_offset(4, 8) + 1 <= Placement<8>::BYTES && field_offset(5, 2) <= Placement<2>::BYTES);
static_assert(VALUE_RECORDS_SLACK >= 16 * 8, "a batch's stores may reach past its text");

// Batches formed between two turns of the exact path, by a function of
// their own that calls nothing: a call inside the vector loop, however
// rare, would make the compiler give up the constants it keeps in vector
// registers and fetch them again for every batch.
constexpr int BATCHES_PER_CHUNK = 32;

// The text length of a full batch, and where the next one starts, by the
// position the batch starts at: looked up rather than divided out.
struct BatchSteps {
  int length[VALUES_PER_RECORD];
  int next[VALUES_PER_RECORD];
};

template <int N>
constexpr BatchSteps make_batch_steps() {
  BatchSteps steps{};
  for (int position = 0; position < VALUES_PER_RECORD; ++position) {
    steps.length[position] = field_offset(position, N);
    steps.next[position] = (position + N) % VALUES_PER_RECORD;
  }
  return steps;
}

template <int N>
inline constexpr BatchSteps BATCH_STEPS = make_batch_steps<N>();

struct Redo {
  char* out;            // the batch's text
  const float* values;  // the batch's values
  unsigned lanes;       // the lanes to redo
  int position;         // where the batch starts in its record
};

// Where a column's forming stands between chunks.
struct Chunk {
  char* out;                // where the next batch's text goes
  std::size_t next_value;   // the column's next value to form
  int position;             // where that value stands in its record
  int pending;              // entries of the Redo list
};

// The binade data of a chunk's values, looked up before its batches with
// scalar loads: the lookups then stay off each batch's long chain of
// dependent vector steps, and no processor needs a gather for them.  A
// batch's entries (scaling, exponent texts) are copied whole, those of its
// even lanes first, then those of its odd lanes, so that two vector loads
// and one interleave each give the lanes' scalings and texts (see
// scalings_of).  Lanes past the column's end get the data of a zero.
template <int N>
struct ChunkBinades {
  alignas(64) LaneBinade at[BATCHES_PER_CHUNK * N];
};

template <int N>
constexpr int binade_slot(int lane) {
  return lane % 2 * (N / 2) + lane / 2;
}

template <int N>
inline void look_up_batch(LaneBinade* at, const float* values, int count) {
#pragma GCC unroll 8
  for (int lane = 0; lane < N; ++lane) {
    std::uint32_t bits = 0;  // past the end: a zero
    if (lane < count) __builtin_memcpy(&bits, values + lane, sizeof bits);
    at[binade_slot<N>(lane)] = LANE_BINADES.entries[bits >> 23 & 0xff];
  }
}

template <int N>
inline void look_up_binades(ChunkBinades<N>& binades, const float* values, int count) {
  const int whole = count / N;
  for (int batch = 0; batch < whole; ++batch) look_up_batch<N>(binades.at + batch * N, values + batch * N, N);
  if (count % N != 0) look_up_batch<N>(binades.at + whole * N, values + whole * N, count % N);
}

// From a batch's entries loaded as two vectors of words, even (the even
// lanes' scaling, texts, scaling, ...) and odd: lane j's scaling is word j
// of even where j is even and word j - 1 of odd where j is odd; its texts
// are the word after.  Each is one interleave of the low or the high words
// of pairs (punpcklqdq/punpckhqdq, zip1/zip2).
template <int N, std::size_t... J>
inline Lanes<N> scalings_of(Lanes<N> even, Lanes<N> odd, std::index_sequence<J...>) {
  return __builtin_shufflevector(even, odd, (J % 2 == 0 ? J : N + J - 1)...);
}

template <int N, std::size_t... J>
inline Lanes<N> exponent_texts_of(Lanes<N> even, Lanes<N> odd, std::index_sequence<J...>) {
  return __builtin_shufflevector(even, odd, (J % 2 == 0 ? J + 1 : N + J)...);
}

// One batch of n ≤ N values, the chunk's i-th: its text placed, its unsure
// lanes listed.
template <LaneIsa Isa>
inline void form_batch(Chunk& chunk, const float* values, const ChunkBinades<Isa::LANES>& binades, int i, int n,
                       const LaneConstants<Isa::LANES>& constants, Redo* redo) {
  constexpr int N = Isa::LANES;
  Lanes<N> even, odd;  // the entries of the even and of the odd lanes
  __builtin_memcpy(&even, binades.at + i * N, sizeof even);
  __builtin_memcpy(&odd, binades.at + i * N + N / 2, sizeof odd);
  const LaneFields<N> fields = convert_lanes<Isa>(
      Isa::load(values + chunk.next_value, n), scalings_of<N>(even, odd, std::make_index_sequence<N>()),
      exponent_texts_of<N>(even, odd, std::make_index_sequence<N>()), constants);
  Isa::place(chunk.out, fields, chunk.position);
  const unsigned lanes = Isa::mask_bits(fields.redo) & ((1u << n) - 1);
  if (lanes != 0) redo[chunk.pending++] = {chunk.out, values + chunk.next_value, lanes, chunk.position};
  chunk.out += n == N ? BATCH_STEPS<N>.length[chunk.position] : field_offset(chunk.position, n);
  chunk.position = BATCH_STEPS<N>.next[chunk.position];  // only a column's last batch is short
  chunk.next_value += static_cast<std::size_t>(n);
}

template <LaneIsa Isa>
[[gnu::noinline]] Chunk form_chunk(Chunk chunk, const float* values, std::size_t count, Redo* redo) {
  constexpr int N = Isa::LANES;
  const std::size_t left = count - chunk.next_value;
  const int full = left / N < BATCHES_PER_CHUNK ? static_cast<int>(left / N) : BATCHES_PER_CHUNK;
  const int rest = full < BATCHES_PER_CHUNK ? static_cast<int>(left % N) : 0;  // a short last batch
  ChunkBinades<N> binades;
  look_up_binades(binades, values + chunk.next_value, full * N + rest);
  const LaneConstants<N> constants = make_lane_constants<Isa>();
  for (int batch = 0; batch < full; ++batch) form_batch<Isa>(chunk, values, binades, batch, N, constants, redo);
  if (rest != 0) form_batch<Isa>(chunk, values, binades, full, rest, constants, redo);
  return chunk;
}

// The records of one column.
template <LaneIsa Isa>
inline char* write_column(char* p, const float* values, std::size_t count) {
  Redo redo[BATCHES_PER_CHUNK];
  Chunk chunk{p, 0, 0, 0};
  while (chunk.next_value < count) {
    chunk.pending = 0;
    chunk = form_chunk<Isa>(chunk, values, count, redo);
    for (int r = 0; r < chunk.pending; ++r) {
      for (unsigned lanes = redo[r].lanes; lanes != 0; lanes &= lanes - 1) {
        const int lane = __builtin_ctz(lanes);
        write_exponent_field_exactly(redo[r].out + field_offset(redo[r].position, lane), redo[r].values[lane]);
      }
    }
  }
  p = chunk.out;
  if (count % VALUES_PER_RECORD != 0) *p++ = '\n';  // the last record is short
  return p;
}

// Many columns in one call, so that the kernel is chosen once for all of
// them (each column still starts its own chunks).
template <LaneIsa Isa>
inline std::size_t compose_columns(char* out, const float* values, std::size_t length, std::size_t columns) {
  char* p = out;
  for (std::size_t column = 0; column < columns; ++column) p = write_column<Isa>(p, values + column * length, length);
  return static_cast<std::size_t>(p - out);
}

}  // namespace
}  // namespace gridmorph
