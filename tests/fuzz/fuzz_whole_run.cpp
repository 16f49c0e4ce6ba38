// The whole conversion on an arbitrary plot file and an arbitrary coord file.
// The first four bytes of the input tell where the plot file ends.
#include <cstdint>
#include <cstring>

#include "harness_files.hpp"
#include "main/run.hpp"
#include "output/cube_writer.hpp"

namespace {

// Grids larger than this are left out: the fuzzer's memory limit would take a
// merely large allocation for a fault.  The end-to-end tests cover them.
constexpr std::uint64_t GRID_BYTES_LIMIT = std::uint64_t{16} << 20;

std::int32_t record(const std::uint8_t* plot, std::size_t size, std::size_t n) {
  std::uint32_t raw = 0;
  if (size >= 4 * n) std::memcpy(&raw, plot + 4 * (n - 1), 4);
  return static_cast<std::int32_t>(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t split = 0;
  std::memcpy(&split, data, 4);
  data += 4;
  size -= 4;
  const std::size_t plot_size = split % (size + 1);
  std::uint64_t bytes = 4;
  for (std::size_t n = 3; n <= 5; ++n) {
    const std::int32_t count = record(data, plot_size, n);
    if (count > 0) bytes *= static_cast<std::uint64_t>(count);
    if (bytes > GRID_BYTES_LIMIT) return 0;
  }
  harness::prepare();
  harness::write_file("in.plt", data, plot_size);
  harness::write_file("coord", data + plot_size, size - plot_size);
  gridmorph::SharedValues values;
  harness::run_to_its_end([&] { gridmorph::convert("in.plt", values); });
  return 0;
}
