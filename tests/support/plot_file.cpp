/*
 * Turns a Plot into the bytes of a plot file. Integers and floats alike pass through int_record,
 * so the byte order is settled in one place.
 */
#include "plot_file.hpp"

#include <bit>

namespace e2e {

std::string int_record(std::int32_t value) {
  // Unsigned bits and shifts give the same bytes on any host: 101 becomes 65 00 00 00 in
  // hexadecimal.
  const auto bits = static_cast<std::uint32_t>(value);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xffu);
  return bytes;
}

std::string float_record(float value) { return int_record(std::bit_cast<std::int32_t>(value)); }

std::string plot_bytes(const Plot& plot) {
  std::string bytes = int_record(plot.marker) + int_record(plot.type_code) + int_record(plot.nz) +
                      int_record(plot.ny) + int_record(plot.nx);
  // The extents go z, y, x, like the counts above and unlike the struct's declaration.
  for (float extent : {plot.zmin, plot.zmax, plot.ymin, plot.ymax, plot.xmin, plot.xmax}) bytes += float_record(extent);
  for (float value : plot.values) bytes += float_record(value);
  return bytes;
}

Plot worked_example_plot() {
  Plot plot;
  plot.values = {0.25f, -0.5f, 0.75f, -1.0f, 1.25f, -1.5f, 1.75f, -2.0f, 2.25f, -2.5f, 2.75f, -3.0f};
  return plot;
}

}  // namespace e2e
