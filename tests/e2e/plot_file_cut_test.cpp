// The plot file cut from under a run that is writing the value lines: the
// run ends with 39 after the text written before the cut, whichever thread
// meets the cut first (a fault on the cut pages, or the size check before
// the next write).
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "fault_runs.hpp"
#include "stream/aligned_writes.hpp"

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
    // Helped: a helper for each processor but one for the page touches, and
    // as many for the value lines.
    EXPECT_EQ(record.threads, threads_started(2 * helpers_for(static_cast<std::int64_t>(values))));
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

// The plot file cut while every processor forms the text: the run ends
// with 39 after the text written before the cut, which is the text's
// beginning in whole lines, whichever thread finds the cut.
TEST_P(PlotFileCutRuns, PlotFileCutWhileEveryProcessorFormsEndsWith39AfterTheTextsBeginning) {
  TempDir dir;
  write_grid_for_eight(dir);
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
  EXPECT_EQ(record.helper_writes, 0) << "a write off the main thread, the one writer";
}

// The same to a file, whose writes end at aligned offsets: the tail of
// the last piece written, held back past the last aligned offset, was formed
// before the cut and still goes out, so the output ends in whole lines (it
// ended mid-line at the aligned offset).
TEST_P(PlotFileCutRuns, PlotFileCutWhileWritingToAFileEndsWith39InWholeLines) {
  TempDir dir;
  write_grid_for_eight(dir);
  const std::string whole = text_written_alone(dir);
  const std::string cut_after = std::to_string(whole.size() / 3);
  const Outcome outcome =
      run_shell(dir, "exec \"$GRIDMORPH\" in.plt > out",
                recording(dir, {{"GRIDMORPH_TRUNCATE_ON_WRITE", (dir / "in.plt").string() + ":44"},
                                {"GRIDMORPH_TRUNCATE_AFTER_OUTPUT", cut_after}}));
  EXPECT_EQ(outcome.status, 39);
  const ThreadRecord record = read_thread_record(dir);
  ASSERT_GT(record.cut_after, 0) << "the file was not cut";
  const std::string out = dir.read("out");
  EXPECT_GE(out.size(), static_cast<std::size_t>(record.cut_after)) << "text written before the cut lost";
  EXPECT_LT(out.size(), whole.size());
  EXPECT_TRUE(whole.starts_with(out)) << "not the text's beginning";
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n') << "the output ends mid-line, at " << out.size();
}

INSTANTIATE_TEST_SUITE_P(Processors, PlotFileCutRuns, GRIDMORPH_PROCESSOR_COUNTS, processors_name);

// The plot file cut while the helpers, having gathered slabs ahead of the
// writer and formed what the ring holds, wait for the writer: the writer
// finds the cut before its next write and ends the run with 39, and the
// output is the text written before the cut (none formed since).  The grid
// (512 x 64 x 32: slabs of 16 x positions, a piece each) is cut at the
// second write, once every helper sleeps.  (A helper that meets the cut
// itself, and the cut grown back then, are the unit test
// ParallelValueLinesDeathTest's: only there can the writer be held while a
// helper gathers.)
class CutWhileHelpersWaitForTheWriter : public HelperThreadRuns {};

TEST_P(CutWhileHelpersWaitForTheWriter, TheWriterFindsTheCutBeforeItsNextWrite) {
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
  const Outcome outcome =
      run_gridmorph(dir, {"in.plt"},
                    recording(dir, {{"GRIDMORPH_TRUNCATE_ON_WRITE", (dir / "in.plt").string() + ":44"},
                                    {"GRIDMORPH_TRUNCATE_AT_WRITE", "2"}}));
  EXPECT_EQ(outcome.status, 39);
  EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 11, (dir / "in.plt").string()));
  const ThreadRecord record = read_thread_record(dir);
  EXPECT_EQ(record.threads, threads_started(2 * helpers_for(512 * 64 * 32)));
  ASSERT_GT(record.cut_after, 0) << "the file was not cut";
  // The writes to the file end at aligned offsets: the tail of the last
  // piece written, formed before the cut, follows them, in whole lines.
  EXPECT_GE(outcome.out.size(), static_cast<std::size_t>(record.cut_after)) << "text written before the cut lost";
  EXPECT_LT(outcome.out.size(), static_cast<std::size_t>(record.cut_after) + gridmorph::WRITE_ALIGNMENT)
      << "more than the held-back tail after the cut";
  ASSERT_FALSE(outcome.out.empty());
  EXPECT_EQ(outcome.out.back(), '\n') << "the text ends mid-line";
  EXPECT_TRUE(whole.out.starts_with(outcome.out)) << "not the text written before the cut";
  EXPECT_LT(outcome.out.size(), whole.out.size());
}

INSTANTIATE_TEST_SUITE_P(Processors, CutWhileHelpersWaitForTheWriter, ::testing::Values(2, 8), processors_name);

// A grid whose slab would be narrow (16 x positions, 53 MB), gathered
// whole by every processor, each claim's pages of the mapped grid released
// once gathered; its file cut to half its grid at the first release, while
// the rest is gathered.  No piece goes out before the whole grid is in, so
// the main thread meets the cut: it gathers every claim again itself, the
// released pages read again from the file, up to the cut.  Where a helper's
// fault grows the file back (zeros), nothing faults, and the check before
// the first piece ends the run.  Either way: 39, after the lines before the
// value lines.
class NarrowGridCutWhileGatheredWhole : public HelperThreadRuns {};

TEST_P(NarrowGridCutWhileGatheredWhole, EndsWith39AfterTheLinesBeforeTheValues) {
  constexpr std::int32_t NX = 16, NY = 640, NZ = 1300;
  TempDir dir;
  const std::string bytes = write_uniform_grid(dir, NX, NY, NZ, 0.75f);
  RunOptions uncut;
  uncut.processors = processors_;
  ASSERT_EQ(run_shell(dir, "\"$GRIDMORPH\" in.plt 2> /dev/null | head -n 7 > head", uncut).status, 0);
  const std::string head = dir.read("head");
  ASSERT_EQ(std::count(head.begin(), head.end(), '\n'), 7);
  const std::size_t grid_bytes = static_cast<std::size_t>(NX) * NY * NZ * sizeof(float);
  const std::string target = (dir / "in.plt").string() + ":" + std::to_string(bytes.size() - grid_bytes / 2);
  for (const bool regrown : {false, true}) {
    SCOPED_TRACE(regrown ? "grown back at a helper's fault" : "cut for good");
    RunOptions options = recording(dir, {{"GRIDMORPH_TRUNCATE_ON_RELEASE", target}});
    if (regrown) options.environment["GRIDMORPH_REGROW_ON_HELPER_FAULT"] = "1";
    dir.write("in.plt", bytes);
    std::filesystem::remove(dir / "thread-record");
    const Outcome outcome = run_gridmorph(dir, {"in.plt"}, options);
    EXPECT_EQ(outcome.status, 39);
    EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 11, (dir / "in.plt").string()));
    EXPECT_EQ(outcome.out, head) << "not the lines before the value lines alone";
    EXPECT_NE(dir.read("thread-record").find("cut at release\n"), std::string::npos)
        << "the file was not cut while the grid was gathered whole";
    const ThreadRecord record = read_thread_record(dir);
    EXPECT_EQ(record.threads, threads_started(2 * helpers_for(std::int64_t{NX} * NY * NZ)));
    if (!regrown) {
      EXPECT_NE(std::find(record.faults.begin(), record.faults.end(), "main"), record.faults.end())
          << "the main thread ends the run";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, NarrowGridCutWhileGatheredWhole, ::testing::Values(2, 8), processors_name);

}  // namespace
