// Read errors injected into the plot file: a grid that cannot be read is
// a short grid, a file cut after it was mapped a cut (error 39); an
// unreadable header record ends as its own error.
#include <algorithm>

#include <gtest/gtest.h>

#include "fault_runs.hpp"

namespace {

using namespace e2e;

TEST_F(InjectedReadFaults, FileCutOnceMappedEndsWith39) {
  TempDir dir;
  write_example(dir);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"}, injecting({{"GRIDMORPH_TRUNCATE_ON_MAP", "50"}}));
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + WORKED_HEADER);
  EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 11, (dir / "in.plt").string()));
  EXPECT_EQ(outcome.status, 39);
}

TEST_F(InjectedReadFaults, ReadErrorInsideAGridReadIntoMemoryIsAShortGrid) {
  TempDir dir;
  Plot short_by_a_value = worked_example_plot();
  short_by_a_value.values.pop_back();
  dir.write("in.plt", plot_bytes(short_by_a_value));
  dir.write("coord", HYDROGEN_COORD);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"}, injecting({{"GRIDMORPH_FAIL_PREAD_FROM", "44"}}));
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + WORKED_HEADER);
  EXPECT_EQ(outcome.err, SHORT_GRID);
  EXPECT_EQ(outcome.status, 8);
}

TEST_F(InjectedReadFaults, ReadErrorOnAnExtentRecordEndsWith39) {
  TempDir dir;
  write_example(dir);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"}, injecting({{"GRIDMORPH_FAIL_PREAD_FROM", "28"}}));
  EXPECT_EQ(outcome.out, TITLE_LINES_101);
  EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 11, (dir / "in.plt").string()));
  EXPECT_EQ(outcome.status, 39);
}

TEST_F(InjectedReadFaults, ReadErrorOnTheXCountEndsWith5) {
  TempDir dir;
  write_example(dir);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"}, injecting({{"GRIDMORPH_FAIL_PREAD_FROM", "16"}}));
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + NO_POINTS);
  EXPECT_EQ(outcome.status, 5);
}

// With two processors or more, helper threads touch all but the first part
// of a large mapped grid's pages (here 2^20 values: four parts at most): a
// file cut short in the last part is met by its helper first, then by the
// main thread, and ends as a cut all the same.
TEST_P(HelperThreadRuns, FileCutInTheSecondHalfOnceMappedEndsWith39) {
  TempDir dir;
  const std::string bytes = write_uniform_grid(dir, 128, 128, 64, 0.5f);
  const Outcome outcome = run_gridmorph(
      dir, {"in.plt"}, recording(dir, {{"GRIDMORPH_TRUNCATE_ON_MAP", std::to_string(bytes.size() / 4 * 3)}}));
  EXPECT_EQ(outcome.out.substr(0, TITLE_LINES_101.size()), TITLE_LINES_101);
  EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 7);  // the header, and no value line
  EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 11, (dir / "in.plt").string()));
  EXPECT_EQ(outcome.status, 39);
  const ThreadRecord record = read_thread_record(dir);
  EXPECT_EQ(record.threads, threads_started(helpers_for(128 * 128 * 64))) << "the page touches' helpers";
  const std::vector<std::string> faults = helped() ? std::vector<std::string>{"helper", "main"}
                                                  : std::vector<std::string>{"main"};
  EXPECT_EQ(record.faults, faults) << "the helper meets the cut first, then the main thread";
}

INSTANTIATE_TEST_SUITE_P(Processors, HelperThreadRuns, GRIDMORPH_PROCESSOR_COUNTS,
                         processors_name);

}  // namespace
