// The plot file's records, and so the grid stored with GRIDDATA, are
// little-endian whatever the host: these helpers turn a record as stored
// into its value.  On a little-endian host they are no-ops.
#pragma once

#include <bit>
#include <cstdint>

namespace gridmorph {

constexpr std::uint32_t from_little_endian(std::uint32_t stored) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(stored);
  return stored;
}

// A grid value as it lies in the file (or a copy of its bytes in memory).
inline float decoded_grid_value(float stored) {
  return std::bit_cast<float>(from_little_endian(std::bit_cast<std::uint32_t>(stored)));
}

}  // namespace gridmorph
