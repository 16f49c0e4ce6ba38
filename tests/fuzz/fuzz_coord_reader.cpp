// The whole coord reader on arbitrary file contents.
#include <cstdint>
#include <cstdlib>

#include "harness_files.hpp"
#include "input/coord_reader.hpp"
#include "output/cube_writer.hpp"

// An abort is what the fuzzer records as a finding. The range check runs only when the reader
// returns normally, because an ending of the run leaves the lambda before the loop.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harness::prepare();
  harness::write_file("coord", data, size);
  gridmorph::SharedValues values;
  harness::run_to_its_end([&] {
    gridmorph::read_coord_file(values);
    for (std::int64_t i = 0; i < values.atom_count; ++i)
      if (values.CHARGE[i] < 0 || values.CHARGE[i] > 107) std::abort();
  });
  return 0;
}
