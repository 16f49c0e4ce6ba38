// What the harnesses share: a scratch directory to hold the input files,
// standard output sent to /dev/null, and clean-up after each run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace harness {

// Once per process: enters a fresh directory and sets the run arithmetic.
void prepare();
void write_file(const char* name, const std::uint8_t* data, std::size_t size);
// Runs a phase sequence; an ending of the run returns here.
template <typename Phases>
void run_to_its_end(Phases phases);
// Closes what an ending left open and restores standard output.
void clean_up(int first_free_descriptor);
int first_free_descriptor();

}  // namespace harness

#include "base/endings.hpp"
#include "stream/output_stream.hpp"

template <typename Phases>
void harness::run_to_its_end(Phases phases) {
  const int first = first_free_descriptor();
  try {
    phases();
    gridmorph::out_flush();
  } catch (const gridmorph::ProcessEnd&) {
  }
  clean_up(first);
}
