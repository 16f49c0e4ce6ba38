// The plot file cut from under a run that is writing the value lines: the
// run ends with 39 after the text formed so far, whichever thread meets the
// cut first.
#include <algorithm>

#include <gtest/gtest.h>

#include "fault_runs.hpp"

namespace {

using namespace e2e;

// The plot file cut while the value lines are written, on one processor and
// on two.
class PlotFileCutRuns : public HelperThreadRuns {};

TEST_P(PlotFileCutRuns, PlotFileTruncatedWhileValueLinesAreWrittenEndsWith39) {
  // The fault comes in whichever thread reads the grid; with two
  // processors, the larger grid's slabs are gathered by a helper thread too.
  const struct {
    const char* hazard;
    std::int32_t nx, ny, nz;
    bool helper;
  } grids[] = {
      {"grid read by the main thread", 60, 60, 60, false},
      {"grid read by a helper thread as well", 128, 128, 64, true},
  };
  for (const auto& grid : grids) {
    SCOPED_TRACE(grid.hazard);
    TempDir dir;
    write_uniform_grid(dir, grid.nx, grid.ny, grid.nz, 0.5f);
    const auto values = static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.ny) *
                        static_cast<std::size_t>(grid.nz);
    const Outcome outcome = run_gridmorph(
        dir, {"in.plt"}, recording(dir, {{"GRIDMORPH_TRUNCATE_ON_WRITE", (dir / "in.plt").string() + ":44"}}));
    EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 11, (dir / "in.plt").string()));
    EXPECT_EQ(outcome.status, 39);
    EXPECT_GT(outcome.out.size(), std::size_t{1} << 20);  // what was formed went out...
    EXPECT_LT(outcome.out.size(), values / 6 * 79);       // ...but not the whole grid
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_EQ(outcome.out.back(), '\n');                  // and only whole lines
    const ThreadRecord record = read_thread_record(dir);
    // Helped: one thread for the page touches, one for the slabs' gather.
    EXPECT_EQ(record.threads, threads_started(grid.helper && helped() ? 2 : 0));
    // The main thread meets the cut and ends the run; a helper gathering
    // ahead may meet it too, before or while the run ends.
    EXPECT_NE(std::find(record.faults.begin(), record.faults.end(), "main"), record.faults.end())
        << "the main thread ends the run";
  }
}

// The plot file cut while the helper writes behind: the main thread meets
// the cut and ends with 39, after the text formed so far, which is the
// text's beginning in whole lines.
TEST_P(PlotFileCutRuns, PlotFileCutWhileWrittenBehindEndsWith39AfterTheTextsBeginning) {
  TempDir dir;
  write_grid_written_behind(dir);
  const std::string whole = text_written_alone(dir);
  const Outcome outcome =
      run_gridmorph(dir, {"in.plt"},
                    recording(dir, {{"GRIDMORPH_TRUNCATE_ON_WRITE", (dir / "in.plt").string() + ":44"},
                                    {"GRIDMORPH_RECORD_HELPER_WRITES", "1"}}));
  EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 11, (dir / "in.plt").string()));
  EXPECT_EQ(outcome.status, 39);
  EXPECT_GT(outcome.out.size(), std::size_t{1} << 20);
  EXPECT_LT(outcome.out.size(), whole.size());
  EXPECT_TRUE(whole.starts_with(outcome.out)) << "not the text's beginning";
  ASSERT_FALSE(outcome.out.empty());
  EXPECT_EQ(outcome.out.back(), '\n');
  const ThreadRecord record = read_thread_record(dir);
  EXPECT_NE(std::find(record.faults.begin(), record.faults.end(), "main"), record.faults.end())
      << "the main thread ends the run";
  EXPECT_EQ(record.helper_writes > 0, helped()) << "written behind where helped";
}

INSTANTIATE_TEST_SUITE_P(Processors, PlotFileCutRuns, ::testing::Values(1, 2), processors_name);

// The slab helper meets a cut file first, on a slab ahead of the main
// thread's, and stops; the main thread gathers that slab again and every
// later one alone.  The grid is cut once the helper, having gathered the
// second slab, waits for the third (64 x 128 x 128: four slabs of 16 x
// positions, about 3.3 MiB of text each; writes of 1 MiB), and the
// injection waits until the helper has met the cut before the main thread
// may reach the third slab.  Grown back, the file reads as zeros from the
// third slab on: the first two slabs must keep the values gathered before
// the cut, the others must be gathered anew.
class SlabHelperMeetsTheCutFirst : public HelperThreadRuns {};

TEST_P(SlabHelperMeetsTheCutFirst, TheMainThreadReadsThatSlabAgain) {
  const struct {
    const char* hazard;
    const char* regrow_at_write;  // "0": never
    int status;
    std::vector<std::string> faults;
  } cases[] = {
      {"cut for good: the main thread meets the fault again and ends the run", "0", 39, {"helper", "main"}},
      {"grown back (zeros) before the main thread reaches the slab: it gathers the rest alone", "5", 0, {"helper"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    Plot grid, grown_back;
    grid.nx = grown_back.nx = 64;
    grid.ny = grown_back.ny = grid.nz = grown_back.nz = 128;
    for (int v = 0; v < 64 * 128 * 128; ++v) {
      const int i = v % 64;
      grid.values.push_back(1.0f + static_cast<float>(i) + static_cast<float>(v / 64) / 65536.0f);
      grown_back.values.push_back(i < 32 ? grid.values.back() : 0.0f);
    }
    dir.write("coord", HYDROGEN_COORD);
    dir.write("in.plt", plot_bytes(grown_back));
    RunOptions whole;
    whole.processors = processors_;
    const Outcome unharmed = run_gridmorph(dir, {"in.plt"}, whole);  // what the grown-back run must write
    ASSERT_EQ(unharmed.status, 0);
    dir.write("in.plt", plot_bytes(grid));
    const RunOptions options = recording(dir, {{"GRIDMORPH_TRUNCATE_ON_WRITE", (dir / "in.plt").string() + ":44"},
                                               {"GRIDMORPH_TRUNCATE_AT_WRITE", "2"},
                                               {"GRIDMORPH_AWAIT_HELPER_FAULT_AT_WRITE", "4"},
                                               {"GRIDMORPH_REGROW_AT_WRITE", c.regrow_at_write}});
    const Outcome outcome = run_gridmorph(dir, {"in.plt"}, options);
    EXPECT_EQ(outcome.status, c.status);
    const ThreadRecord record = read_thread_record(dir);
    EXPECT_EQ(record.threads, threads_started(2));
    EXPECT_EQ(record.faults, c.faults);
    if (c.status == 0) {
      EXPECT_EQ(outcome.err, "");
      EXPECT_TRUE(outcome.out == unharmed.out) << "the output differs from the first two slabs' values and zeros";
    } else {
      EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 11, (dir / "in.plt").string()));
      EXPECT_GT(outcome.out.size(), std::size_t{4} << 20);  // the first two slabs' lines
      EXPECT_LT(outcome.out.size(), unharmed.out.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, SlabHelperMeetsTheCutFirst, ::testing::Values(2),
                         [](const ::testing::TestParamInfo<int>&) { return std::string("TwoProcessors"); });

}  // namespace
