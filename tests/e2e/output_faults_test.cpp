// Refused writes and closed standard streams: every refused write ends
// with 38, after the text that went out, which is the text's beginning.

#include <gtest/gtest.h>

#include "fault_runs.hpp"

namespace {

using namespace e2e;

// A grid whose cube text (about 2.6 MB) is larger than the output buffer.
Plot large_plot() {
  Plot plot;
  plot.nx = plot.ny = plot.nz = 60;
  for (int v = 0; v < 60 * 60 * 60; ++v) plot.values.push_back(static_cast<float>(v) * 0.5f);
  return plot;
}

// Every ending after a refused write ends with 38: its own text first, then
// the write error's diagnostic, whatever failed later in the run.
TEST(OutputFaults, RefusedWritesEndWithError38) {
  const std::string without_extents = plot_bytes(worked_example_plot()).substr(0, 7 * 4);
  const struct {
    const char* hazard;
    std::string plot;
    std::string coord;
    std::string err;
    std::map<std::string, std::optional<std::string>> environment;
  } cases[] = {
      {"cube header refused at the final flush", plot_bytes(worked_example_plot()), HYDROGEN_COORD, WRITE_ERROR, {}},
      {"value lines refused in the middle", plot_bytes(large_plot()), HYDROGEN_COORD, WRITE_ERROR, {}},
      {"message stop after lost output", plot_bytes(Plot{}), HYDROGEN_COORD, SHORT_GRID + WRITE_ERROR, {}},
      {"fatal atom-line error after lost output", plot_bytes(worked_example_plot()), "$coord\nx 0 0 h\n",
       diagnostic(59, "list-directed I/O syntax error", -5, "Internal List-Directed Read") + WRITE_ERROR, {}},
      {"missing extents after lost output", without_extents, HYDROGEN_COORD,
       diagnostic(36, "attempt to access non-existent record", 11, "@/in.plt") + WRITE_ERROR, {}},
#ifdef GRIDMORPH_FAULT_INJECTION
      {"grid file cut once mapped, after lost output", plot_bytes(worked_example_plot()), HYDROGEN_COORD,
       diagnostic(39, "error during read", 11, "@/in.plt") + WRITE_ERROR,
       {{"LD_PRELOAD", GRIDMORPH_FAULT_INJECTION}, {"GRIDMORPH_TRUNCATE_ON_MAP", "50"},
        {"ASAN_OPTIONS", "verify_asan_link_order=0:allocator_may_return_null=1"}}},
#endif
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.plt", c.plot);
    dir.write("coord", c.coord);
    RunOptions options;
    options.stdout_path = "/dev/full";
    options.environment = c.environment;
    const Outcome outcome = run_gridmorph(dir, {"in.plt"}, options);
    std::string err = c.err;
    if (const auto at = err.find("@/"); at != std::string::npos) err.replace(at, 1, dir.path().string());
    EXPECT_EQ(outcome.err, err) << c.hazard;
    EXPECT_EQ(outcome.status, 38) << c.hazard;
  }
}

TEST(OutputFaults, ClosedStandardOutputNeverEndsWithZeroNorWritesIntoCoord) {
  TempDir dir;
  write_example(dir);
  RunOptions options;
  options.close_stdout = true;
  const Outcome outcome = run_gridmorph(dir, {"in.plt"}, options);
  EXPECT_EQ(outcome.err, WRITE_ERROR);
  EXPECT_EQ(outcome.status, 38);
  EXPECT_EQ(dir.read("coord"), HYDROGEN_COORD);
  EXPECT_EQ(run_gridmorph(dir, {"-h"}, options).status, 38);
}

TEST(OutputFaults, ClosedStandardInputIsNotNeeded) {
  TempDir dir;
  write_example(dir);
  RunOptions options;
  options.close_stdin = true;
  const Outcome outcome = run_gridmorph(dir, {"in.plt"}, options);
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + WORKED_HEADER + WORKED_VALUES);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(dir.read("coord"), HYDROGEN_COORD);
}

// Standard error closed: the conversion succeeds, and a message stop whose
// text is lost still ends with its own failure status.
TEST(OutputFaults, ClosedStandardErrorChangesNoStatus) {
  TempDir dir;
  write_example(dir);
  RunOptions options;
  options.close_stderr = true;
  const Outcome outcome = run_gridmorph(dir, {"in.plt"}, options);
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + WORKED_HEADER + WORKED_VALUES);
  EXPECT_EQ(outcome.status, 0);
  dir.write("coord", "no marker\n");
  const Outcome lost = run_gridmorph(dir, {"in.plt"}, options);
  EXPECT_EQ(lost.out, TITLE_LINES_101 + " " + MISSING_MARKER + "\n");
  EXPECT_EQ(lost.status, 4);
  EXPECT_EQ(dir.read("coord"), "no marker\n");
}

TEST(OutputFaults, PipeWhoseReaderLeaves) {
  TempDir dir;
  dir.write("in.plt", plot_bytes(large_plot()));
  dir.write("coord", HYDROGEN_COORD);
  // Default disposition: the broken pipe signal ends the run at once (141).
  const Outcome killed = run_shell(dir, "(\"$GRIDMORPH\" in.plt; echo $? > status) | head -c 100 > /dev/null; cat status");
  EXPECT_EQ(killed.out, "141\n");
  // With the signal ignored, the refused write is error 38.
  const Outcome ignored =
      run_shell(dir, "(trap '' PIPE; \"$GRIDMORPH\" in.plt 2> err; echo $? > status) | head -c 100 > /dev/null; cat status err");
  EXPECT_EQ(ignored.out, "38\n" + WRITE_ERROR);
}

// A grid large enough for a helper thread (2^20 values, about 14 MB of
// text), refused on one processor and on two (the helper thread gathering
// beside the writes): the same ending, and what reached the reader is the
// text's beginning.
class RefusedLargeRuns : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    processors_ = allowed_processors(GetParam());
    if (processors_.empty()) GTEST_SKIP() << "the tests may run on fewer than " << GetParam() << " processors";
  }
  std::vector<int> processors_;
};

TEST_P(RefusedLargeRuns, EndWith38AfterABeginningOfTheText) {
  TempDir dir;
  Plot plot;
  plot.nx = plot.ny = 128;
  plot.nz = 64;
  for (int v = 0; v < 128 * 128 * 64; ++v) plot.values.push_back(static_cast<float>(v % 1000) * 0.25f);
  dir.write("in.plt", plot_bytes(plot));
  dir.write("coord", HYDROGEN_COORD);
  RunOptions options;
  options.processors = processors_;
  const Outcome whole = run_gridmorph(dir, {"in.plt"}, options);
  ASSERT_EQ(whole.status, 0);
  const struct {
    const char* hazard;
    std::string script;
    std::size_t received;  // by the reader: the text's first bytes
  } cases[] = {
      {"a device that takes nothing", "\"$GRIDMORPH\" in.plt > /dev/full 2> err; echo $? > status", 0},
      {"a pipe whose reader leaves within the value lines",
       "(trap '' PIPE; \"$GRIDMORPH\" in.plt 2> err; echo $? > status) | head -c 3000000 > received", 3000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    dir.write("received", "");
    ASSERT_EQ(run_shell(dir, c.script, options).status, 0);
    EXPECT_EQ(dir.read("status"), "38\n");
    EXPECT_EQ(dir.read("err"), WRITE_ERROR);
    EXPECT_TRUE(dir.read("received") == whole.out.substr(0, c.received)) << "not the text's beginning";
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, RefusedLargeRuns, GRIDMORPH_PROCESSOR_COUNTS,
                         processors_name);

}  // namespace
