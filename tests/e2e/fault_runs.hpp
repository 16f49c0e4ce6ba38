// What the end-to-end fault tests share: the fixtures that inject faults
// into the program (tests/support/fault_injection.cpp) and run it on one
// processor, two or eight, what the injection records of a run, and the
// grids.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/processors.hpp"
#include "expected_text.hpp"
#include "plot_file.hpp"
#include "run_program.hpp"

namespace e2e {

// The processor counts the threaded runs are tested on: one (no helper),
// two and eight.
#define GRIDMORPH_PROCESSOR_COUNTS ::testing::Values(1, 2, 8)

// The name of a run on this many processors, for a suite's instantiation.
inline std::string processors_name(const ::testing::TestParamInfo<int>& run) {
  switch (run.param) {
    case 1: return "OneProcessor";
    case 2: return "TwoProcessors";
    case 8: return "EightProcessors";
    default: return std::to_string(run.param) + "Processors";
  }
}

// Writes the worked example's plot file as in.plt, and a coord file.
inline void write_example(const TempDir& dir, const std::string& coord = HYDROGEN_COORD) {
  dir.write("in.plt", plot_bytes(worked_example_plot()));
  dir.write("coord", coord);
}

// Runs with a read fault injected into the program (LD_PRELOAD), set by
// the variables given; only where the program is a dynamic native one.
class InjectedReadFaults : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef GRIDMORPH_FAULT_INJECTION
    GTEST_SKIP() << "no fault injection into a statically linked, emulated program";
#endif
  }
  static RunOptions injecting(const std::map<std::string, std::string>& faults) {
    RunOptions options;
#ifdef GRIDMORPH_FAULT_INJECTION
    options.environment["LD_PRELOAD"] = GRIDMORPH_FAULT_INJECTION;
#endif
    options.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0:allocator_may_return_null=1";
    for (const auto& [name, value] : faults) options.environment[name] = value;
    return options;
  }
};

// What the fault injection recorded of a run: the threads it started, the
// threads that met SIGBUS ("main" or "helper"), in order, and where it cut
// the plot file.
struct ThreadRecord {
  int threads = 0;
  std::vector<std::string> faults;
  int helper_writes = 0;  // where asked for: writes to standard output off the main thread
  // The bytes of output through the write that cut the file (-1: no cut):
  // the first such record, gridmorph's (a program reading its output in the
  // same shell, which the injection is loaded into too, comes later).
  long long cut_after = -1;
};

// The threads a run starts with this many helpers: under ThreadSanitizer,
// the program's first thread brings one of the sanitizer's own.
inline int threads_started(int helpers) {
#if defined(__SANITIZE_THREAD__)
  constexpr bool THREAD_SANITIZER = true;
#elif defined(__has_feature)
  constexpr bool THREAD_SANITIZER = __has_feature(thread_sanitizer);
#else
  constexpr bool THREAD_SANITIZER = false;
#endif
  return helpers + (THREAD_SANITIZER && helpers > 0 ? 1 : 0);
}

inline ThreadRecord read_thread_record(const TempDir& dir) {
  ThreadRecord record;
  std::istringstream lines(dir.read("thread-record"));
  for (std::string line; std::getline(lines, line);) {
    if (line == "thread") ++record.threads;
    else if (line == "write helper") ++record.helper_writes;
    else if (line.starts_with("fault ")) record.faults.push_back(line.substr(6));
    else if (line.starts_with("cut after ") && record.cut_after < 0) record.cut_after = std::stoll(line.substr(10));
  }
  return record;
}

// The helper threads' runs, on one processor (where no helper may start)
// and on more (where one for each other processor must, as far as the grid
// keeps them busy), whatever the machine's count; where the tests may run
// on fewer processors, those runs skip.
class HelperThreadRuns : public InjectedReadFaults, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    InjectedReadFaults::SetUp();
    if (IsSkipped()) return;
    processors_ = allowed_processors(GetParam());
    // Pinned to fewer processors (taskset, a one-CPU Slurm task or build
    // container) the run cannot take what it tests: a skip that says why
    // (the main CI run, on the whole machine, fails on any skip).
    if (processors_.empty()) {
      if (::sysconf(_SC_NPROCESSORS_ONLN) < GetParam())
        GTEST_SKIP() << "the machine has fewer than " << GetParam() << " processors";
      GTEST_SKIP() << "the tests may run on fewer than " << GetParam() << " of the machine's "
                   << ::sysconf(_SC_NPROCESSORS_ONLN) << " processors: the helper threads cannot be tested here";
    }
  }
  bool helped() const { return GetParam() > 1; }
  // The helpers each threaded part of a run on a grid of `values` starts
  // (the page touches, the value lines).
  int helpers_for(std::int64_t values) const { return gridmorph::threads_worth(values, GetParam()) - 1; }
  RunOptions recording(const TempDir& dir, const std::map<std::string, std::string>& faults) const {
    RunOptions options = injecting(faults);
    options.processors = processors_;
    options.environment["GRIDMORPH_RECORD_TO"] = (dir / "thread-record").string();
    return options;
  }
  std::vector<int> processors_;
};

// A grid holding `value` everywhere, written as in.plt beside a coord file.
inline std::string write_uniform_grid(const TempDir& dir, std::int32_t nx, std::int32_t ny, std::int32_t nz, float value) {
  Plot large;
  large.nx = nx;
  large.ny = ny;
  large.nz = nz;
  large.values.assign(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz),
                      value);
  const std::string bytes = plot_bytes(large);
  dir.write("in.plt", bytes);
  dir.write("coord", HYDROGEN_COORD);
  return bytes;
}

// A grid of 2^21 values (128^3, about 28 MB of text): enough for eight
// threads.
inline std::string write_grid_for_eight(const TempDir& dir, std::int32_t nz = 128) {
  Plot plot;
  plot.nx = plot.ny = 128;
  plot.nz = nz;
  for (int v = 0; v < 128 * 128 * nz; ++v) plot.values.push_back(static_cast<float>(v % 4099) * 0.125f - 7.0f);
  const std::string bytes = plot_bytes(plot);
  dir.write("in.plt", bytes);
  dir.write("coord", HYDROGEN_COORD);
  return bytes;
}

// The text of the grid in.plt as one processor writes it, through the
// forming thread alone.
inline std::string text_written_alone(const TempDir& dir) {
  RunOptions alone;
  alone.processors = allowed_processors(1);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"}, alone);
  EXPECT_EQ(outcome.status, 0);
  return outcome.out;
}

}  // namespace e2e
