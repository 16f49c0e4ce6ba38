// The value records two fields at a time with 128-bit NEON vectors (every
// aarch64 processor).  The byte placement is two table lookups across both
// words of both lanes.
#include <arm_neon.h>
#include <bit>

#include "text/value_kernel_entries.hpp"
#include "text/value_lanes.hpp"

namespace gridmorph {
namespace {

static_assert(std::endian::native == std::endian::little, "the lanes' words are laid out little-endian");

struct Neon {
  static constexpr int LANES = 2;
  static constexpr bool MASK_REGISTERS = false;
  using V = Lanes<LANES>;

  static V load(const float* values, int count) {
    const auto* bits = reinterpret_cast<const std::uint32_t*>(values);
    const uint32x2_t loaded = count == LANES ? vld1_u32(bits) : vld1_lane_u32(bits, vdup_n_u32(0), 0);
    return reinterpret_cast<V>(vmovl_u32(loaded));
  }
  static V mul32(V a, V b) {
    return reinterpret_cast<V>(vmull_u32(vmovn_u64(reinterpret_cast<uint64x2_t>(a)), vmovn_u64(reinterpret_cast<uint64x2_t>(b))));
  }
  static V opaque(V x) {
    __asm__("" : "+w"(x));
    return x;
  }
  static unsigned mask_bits(Mask<LANES> mask) {
    return static_cast<unsigned>((mask[0] & 1) | (mask[1] & 2));
  }
  static void place(char* out, const LaneFields<LANES>& fields, int position) {
    const uint8x16x2_t words = {{reinterpret_cast<uint8x16_t>(fields.head), reinterpret_cast<uint8x16_t>(fields.tail)}};
    const std::uint8_t* index = PLACEMENT<LANES>.index[position];
    vst1q_u8(reinterpret_cast<std::uint8_t*>(out), vqtbl2q_u8(words, vld1q_u8(index)));
    vst1q_u8(reinterpret_cast<std::uint8_t*>(out) + 16, vqtbl2q_u8(words, vld1q_u8(index + 16)));
  }
};

static_assert(LaneIsa<Neon>);

}  // namespace

bool neon_kernel_supported() { return true; }  // part of every aarch64 processor

std::size_t compose_value_columns_neon(char* out, const float* values, std::size_t length, std::size_t columns) {
  return compose_columns<Neon>(out, values, length, columns);
}

}  // namespace gridmorph
