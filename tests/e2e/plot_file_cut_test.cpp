// The plot file cut from under a run that is writing the value lines: the
// run ends with 39 after the text written before the cut, whichever thread
// meets the cut first (a fault on the cut pages, or the size check before
// the next write).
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
    const ThreadRecord record = read_thread_record(dir);
    ASSERT_GT(record.cut_after, 0) << "the file was not cut";
    // What was written before the cut stays, and nothing formed after it...
    EXPECT_EQ(outcome.out.size(), static_cast<std::size_t>(record.cut_after));
    EXPECT_LT(outcome.out.size(), values / 6 * 79);  // ...so not the whole grid
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_EQ(outcome.out.back(), '\n');  // and only whole lines
    // Helped: one thread for the page touches, one for the slabs' gather.
    EXPECT_EQ(record.threads, threads_started(grid.helper && helped() ? 2 : 0));
    // Alone, the main thread gathers the next slab before its next write:
    // it meets the cut there and ends the run.  A helper gathering ahead
    // may have gathered that slab before the cut; the check before the next
    // write then ends the run.
    if (!grid.helper || !helped()) {
      EXPECT_NE(std::find(record.faults.begin(), record.faults.end(), "main"), record.faults.end())
          << "the main thread ends the run";
    }
  }
}

// The plot file cut while the helper writes behind: the run ends with 39
// after the text written before the cut, which is the text's beginning in
// whole lines, whichever thread finds the cut.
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
  const ThreadRecord record = read_thread_record(dir);
  ASSERT_GT(record.cut_after, 0) << "the file was not cut";
  EXPECT_EQ(outcome.out.size(), static_cast<std::size_t>(record.cut_after));
  EXPECT_LT(outcome.out.size(), whole.size());
  EXPECT_TRUE(whole.starts_with(outcome.out)) << "not the text's beginning";
  ASSERT_FALSE(outcome.out.empty());
  EXPECT_EQ(outcome.out.back(), '\n');
  EXPECT_EQ(record.helper_writes > 0, helped()) << "written behind where helped";
}

INSTANTIATE_TEST_SUITE_P(Processors, PlotFileCutRuns, ::testing::Values(1, 2), processors_name);

// The slab helper meets a cut file on a slab ahead of the main thread's, and
// stops; the main thread then gathers that slab itself.  The grid (512 x 64
// x 32: slabs of 16 x positions, about 430 KiB of text each; writes of
// 1 MiB) is cut at the second write, once the helper, having gathered the
// slab after the main thread's, waits for the next one: the main thread
// opens that one to the helper as it takes the next slab, and reaches it
// before its next write.  Which thread meets the cut first is the
// scheduler's choice (a write in between, where the tests could wait for
// the helper, would find the cut and end the run).  Cut for good, the main
// thread meets the fault itself and ends the run.  Grown back (zeros) as
// the helper meets the cut, the main thread may read that slab's zeros
// without a fault; the helper's fault still counts as the cut, and ends the
// run before they are written.  Either way the output is the text written
// before the cut.
class SlabHelperMeetsTheCutFirst : public HelperThreadRuns {};

TEST_P(SlabHelperMeetsTheCutFirst, TheMainThreadReadsThatSlabAgain) {
  const struct {
    const char* hazard;
    bool regrown;
  } cases[] = {
      {"cut for good: the main thread meets the fault too and ends the run", false},
      {"grown back (zeros) as the helper meets the cut: the cut still ends the run", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    Plot grid;
    grid.nx = 512;
    grid.ny = 64;
    grid.nz = 32;
    for (int v = 0; v < 512 * 64 * 32; ++v) grid.values.push_back(1.0f + static_cast<float>(v % 4093) / 64.0f);
    dir.write("coord", HYDROGEN_COORD);
    dir.write("in.plt", plot_bytes(grid));
    RunOptions uncut;
    uncut.processors = processors_;
    const Outcome whole = run_gridmorph(dir, {"in.plt"}, uncut);
    ASSERT_EQ(whole.status, 0);
    std::map<std::string, std::string> faults = {{"GRIDMORPH_TRUNCATE_ON_WRITE", (dir / "in.plt").string() + ":44"},
                                                 {"GRIDMORPH_TRUNCATE_AT_WRITE", "2"}};
    if (c.regrown) faults["GRIDMORPH_REGROW_ON_HELPER_FAULT"] = "1";
    const Outcome outcome = run_gridmorph(dir, {"in.plt"}, recording(dir, faults));
    EXPECT_EQ(outcome.status, 39);
    EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 11, (dir / "in.plt").string()));
    const ThreadRecord record = read_thread_record(dir);
    EXPECT_EQ(record.threads, threads_started(2));
    ASSERT_GT(record.cut_after, 0) << "the file was not cut";
    EXPECT_EQ(outcome.out.size(), static_cast<std::size_t>(record.cut_after));
    EXPECT_TRUE(whole.out.starts_with(outcome.out)) << "not the text written before the cut";
    if (!c.regrown) {
      EXPECT_NE(std::find(record.faults.begin(), record.faults.end(), "main"), record.faults.end())
          << "the main thread reads the slab and meets the cut";
    }
    EXPECT_FALSE(record.faults.empty()) << "no thread met the cut before the next write";
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, SlabHelperMeetsTheCutFirst, ::testing::Values(2),
                         [](const ::testing::TestParamInfo<int>&) { return std::string("TwoProcessors"); });

}  // namespace
