#include <algorithm>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "expected_text.hpp"
#include "plot_file.hpp"
#include "run_program.hpp"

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
      {"grid found short through the mapping after lost output", plot_bytes(worked_example_plot()), HYDROGEN_COORD,
       SHORT_GRID + WRITE_ERROR,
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

// Writes the worked example's plot file as in.plt, and a coord file.
void write_example(const TempDir& dir, const std::string& coord = HYDROGEN_COORD) {
  dir.write("in.plt", plot_bytes(worked_example_plot()));
  dir.write("coord", coord);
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

INSTANTIATE_TEST_SUITE_P(Processors, RefusedLargeRuns, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& run) {
                           return run.param == 1 ? std::string("OneProcessor") : std::string("TwoProcessors");
                         });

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

TEST_F(InjectedReadFaults, GridUnreadableWhereTheFileIsMappedIsAShortGrid) {
  TempDir dir;
  write_example(dir);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"}, injecting({{"GRIDMORPH_TRUNCATE_ON_MAP", "50"}}));
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + WORKED_HEADER);
  EXPECT_EQ(outcome.err, SHORT_GRID);
  EXPECT_EQ(outcome.status, 8);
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

// What the fault injection recorded of a run: the threads it started and
// the threads that met SIGBUS ("main" or "helper"), in order.
struct ThreadRecord {
  int threads = 0;
  std::vector<std::string> faults;
  int helper_writes = 0;  // where asked for
};

// The threads a run starts with this many helpers: under ThreadSanitizer,
// the program's first thread brings one of the sanitizer's own.
int threads_started(int helpers) {
#if defined(__SANITIZE_THREAD__)
  constexpr bool THREAD_SANITIZER = true;
#elif defined(__has_feature)
  constexpr bool THREAD_SANITIZER = __has_feature(thread_sanitizer);
#else
  constexpr bool THREAD_SANITIZER = false;
#endif
  return helpers + (THREAD_SANITIZER && helpers > 0 ? 1 : 0);
}

ThreadRecord read_thread_record(const TempDir& dir) {
  ThreadRecord record;
  std::istringstream lines(dir.read("thread-record"));
  for (std::string line; std::getline(lines, line);) {
    if (line == "thread") ++record.threads;
    else if (line == "write helper") ++record.helper_writes;
    else if (line.starts_with("fault ")) record.faults.push_back(line.substr(6));
  }
  return record;
}

// The helper thread's runs, on one processor (where no helper may start)
// and on two (where it must), whatever the machine's count; where the tests
// may run on one processor only, the runs on two skip.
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
                   << ::sysconf(_SC_NPROCESSORS_ONLN) << " processors: the helper thread cannot be tested here";
    }
  }
  bool helped() const { return GetParam() > 1; }
  RunOptions recording(const TempDir& dir, const std::map<std::string, std::string>& faults) const {
    RunOptions options = injecting(faults);
    options.processors = processors_;
    options.environment["GRIDMORPH_RECORD_TO"] = (dir / "thread-record").string();
    return options;
  }
  std::vector<int> processors_;
};

// A grid holding `value` everywhere, written as in.plt beside a coord file.
std::string write_uniform_grid(const TempDir& dir, std::int32_t nx, std::int32_t ny, std::int32_t nz, float value) {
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

// With two processors, a helper thread touches the second half of a large
// mapped grid's pages: a file cut short there is met by the helper first,
// then by the main thread, and ends as a short grid all the same.
TEST_P(HelperThreadRuns, GridUnreadableInItsSecondHalfIsAShortGrid) {
  TempDir dir;
  const std::string bytes = write_uniform_grid(dir, 128, 128, 64, 0.5f);
  const Outcome outcome = run_gridmorph(
      dir, {"in.plt"}, recording(dir, {{"GRIDMORPH_TRUNCATE_ON_MAP", std::to_string(bytes.size() / 4 * 3)}}));
  EXPECT_EQ(outcome.out.substr(0, TITLE_LINES_101.size()), TITLE_LINES_101);
  EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 7);  // the header, and no value line
  EXPECT_EQ(outcome.err, SHORT_GRID);
  EXPECT_EQ(outcome.status, 8);
  const ThreadRecord record = read_thread_record(dir);
  EXPECT_EQ(record.threads, threads_started(helped() ? 1 : 0)) << "the page touches' helper";
  const std::vector<std::string> faults = helped() ? std::vector<std::string>{"helper", "main"}
                                                  : std::vector<std::string>{"main"};
  EXPECT_EQ(record.faults, faults) << "the helper meets the cut first, then the main thread";
}

TEST_P(HelperThreadRuns, PlotFileTruncatedWhileValueLinesAreWrittenEndsWith39) {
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

INSTANTIATE_TEST_SUITE_P(Processors, HelperThreadRuns, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& run) {
                           return run.param == 1 ? std::string("OneProcessor") : std::string("TwoProcessors");
                         });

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

// A grid of 2^21 values (128^3, about 28 MB of text): the smallest whose
// text the helper writes out behind the formatting, where standard output
// takes a copy of it (a file, a pipe).
std::string write_grid_written_behind(const TempDir& dir, std::int32_t nz = 128) {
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
std::string text_written_alone(const TempDir& dir) {
  RunOptions alone;
  alone.processors = allowed_processors(1);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"}, alone);
  EXPECT_EQ(outcome.status, 0);
  return outcome.out;
}

// Standard output a socket of the kind given, whose other end copies what
// arrives to `out`; the status is gridmorph's.
constexpr const char* SOCKET_SCRIPT = R"(
import os, socket, subprocess, sys
ours, theirs = socket.socketpair(socket.AF_UNIX, getattr(socket, sys.argv[1]))
run = subprocess.Popen([os.environ["GRIDMORPH"], "in.plt"], stdout=theirs, stderr=subprocess.DEVNULL)
theirs.close()
with open("out", "wb") as out:
    while data := ours.recv(1 << 22):
        out.write(data)
sys.exit(run.wait())
)";

// Where the helper writes behind and where it does not; the text is the
// same either way, and writing behind starts no thread of its own.
TEST_P(HelperThreadRuns, TheHelperWritesBehindWhereStandardOutputTakesACopy) {
  const struct {
    const char* hazard;
    std::int32_t nz;
    const char* script;  // standard output to `out`, one way or another
    bool written_behind;
    int status;  // 38: refused alike, then the output is not compared
  } cases[] = {
      {"a file", 128, "exec \"$GRIDMORPH\" in.plt > out", true, 0},
      {"a pipe", 128, "\"$GRIDMORPH\" in.plt | cat > out", true, 0},
      // The system's Python: a version manager's python3 first on the PATH may not run.
      {"a stream socket", 128, "/usr/bin/python3 socket_reader.py SOCK_STREAM", true, 0},
      {"a sequenced-packet socket: each write a message, too large for it either way", 128,
       "/usr/bin/python3 socket_reader.py SOCK_SEQPACKET", false, 38},
      {"/dev/null takes no copy", 128, "\"$GRIDMORPH\" in.plt > /dev/null && cp expected out", false, 0},
      {"a grid below the size where writing behind pays", 64, "exec \"$GRIDMORPH\" in.plt > out", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    write_grid_written_behind(dir, c.nz);
    const std::string expected = text_written_alone(dir);
    dir.write("expected", expected);
    dir.write("socket_reader.py", SOCKET_SCRIPT);
    RunOptions options = recording(dir, {{"GRIDMORPH_RECORD_HELPER_WRITES", "1"}});
    ASSERT_EQ(run_shell(dir, c.script, options).status, c.status);
    if (c.status == 0) {
      EXPECT_TRUE(dir.read("out") == expected) << "other bytes than the forming thread writes alone";
    }
    const ThreadRecord record = read_thread_record(dir);
    EXPECT_EQ(record.helper_writes > 0, c.written_behind && helped()) << record.helper_writes << " helper writes";
    EXPECT_EQ(record.threads, threads_started(helped() ? 2 : 0)) << "the page touches' helper and the gather's";
  }
}

// Refused while the helper writes behind: the same ending as without it
// (status 38, the one diagnostic), and what reached the output is the
// text's beginning, up to where it was refused.
TEST_P(HelperThreadRuns, RefusedWhileWrittenBehindEndsWith38AfterTheTextsBeginning) {
  TempDir dir;
  write_grid_written_behind(dir);
  const std::string whole = text_written_alone(dir);
  const struct {
    const char* hazard;
    std::string script;
    const char* received;
    std::size_t size;  // of what was received; 0: any prefix
  } cases[] = {
      {"a file that takes no more than 4 MiB (ulimit -f in 512-byte blocks)",
       "(trap '' XFSZ; ulimit -f 8192; exec \"$GRIDMORPH\" in.plt > received 2> err); echo $? > status",
       "received", std::size_t{4} << 20},
      {"a pipe whose reader leaves within the value lines",
       "(trap '' PIPE; \"$GRIDMORPH\" in.plt 2> err; echo $? > status) | head -c 3000000 > received", "received",
       3000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    dir.write("thread-record", "");
    ASSERT_EQ(run_shell(dir, c.script, recording(dir, {{"GRIDMORPH_RECORD_HELPER_WRITES", "1"}})).status, 0);
    EXPECT_EQ(dir.read("status"), "38\n");
    EXPECT_EQ(dir.read("err"), WRITE_ERROR);
    const std::string received = dir.read(c.received);
    EXPECT_EQ(received.size(), c.size);
    EXPECT_TRUE(whole.starts_with(received)) << "not the text's beginning";
    EXPECT_EQ(read_thread_record(dir).helper_writes > 0, helped()) << "written behind where helped";
  }
}

// A file system that fills up under the written-behind text (a tmpfs of
// 4 MiB, where the tests may mount one).
TEST_P(HelperThreadRuns, AFullFileSystemWhileWrittenBehindEndsWith38AfterTheTextsBeginning) {
  TempDir dir;
  write_grid_written_behind(dir);
  const std::string whole = text_written_alone(dir);
  ::mkdir((dir / "small").c_str(), 0755);
  if (run_shell(dir, "mount -t tmpfs -o size=4m gridmorph-test small 2> /dev/null").status != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const Outcome outcome = run_shell(
      dir, "\"$GRIDMORPH\" in.plt > small/out 2> err; echo $? > status; cp small/out received; umount small",
      recording(dir, {{"GRIDMORPH_RECORD_HELPER_WRITES", "1"}}));
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(dir.read("status"), "38\n");
  EXPECT_EQ(dir.read("err"), WRITE_ERROR);
  const std::string received = dir.read("received");
  EXPECT_GT(received.size(), std::size_t{3} << 20);
  EXPECT_LT(received.size(), whole.size());
  EXPECT_TRUE(whole.starts_with(received)) << "not the text's beginning";
  EXPECT_EQ(read_thread_record(dir).helper_writes > 0, helped()) << "written behind where helped";
}

// The plot file cut while the helper writes behind: the main thread meets
// the cut and ends with 39, after the text formed so far, which is the
// text's beginning in whole lines.
TEST_P(HelperThreadRuns, PlotFileCutWhileWrittenBehindEndsWith39AfterTheTextsBeginning) {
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

TEST(InputFaults, FourGigabytesClaimedByAShortFileTouchNothingBeforeTheRead) {
#ifndef GRIDMORPH_FAULT_INJECTION  // defined for native builds only
  GTEST_SKIP() << "under emulation the emulator's own memory would count";
#endif
  TempDir dir;
  Plot claims;
  claims.nx = claims.ny = claims.nz = 1000;
  dir.write("in.plt", plot_bytes(claims));
  dir.write("coord", HYDROGEN_COORD);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"});
  EXPECT_EQ(outcome.err, SHORT_GRID);
  EXPECT_EQ(outcome.status, 8);
  EXPECT_LT(outcome.peak_rss_kb, 256 * 1024);
}

TEST(InputFaults, CoordLinesOf100000CharactersCountOnlyTheFirst80) {
  TempDir dir;
  write_example(dir, "$coord" + std::string(100000, ' ') + "\n0 0 0 h " + std::string(100000, 'x') + "\n$end\n");
  const Outcome outcome = run_gridmorph(dir, {"in.plt"});
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + WORKED_HEADER + WORKED_VALUES);
  EXPECT_EQ(outcome.status, 0);
}

TEST(InputFaults, AMillionAtoms) {
  std::string coord = "$coord\n";
  for (int i = 0; i < 1000000; ++i) coord += "0 0 0 h\n";
  TempDir dir;
  write_example(dir, coord);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.out.starts_with(TITLE_LINES_101 + "1000000" + WORKED_ORIGIN + WORKED_AXES + HYDROGEN_AT_ORIGIN));
  EXPECT_EQ(outcome.out.size(), TITLE_LINES_101.size() + 46u + 3 * 40u + 1000000 * HYDROGEN_AT_ORIGIN.size() +
                                    WORKED_VALUES.size());
}

// A million atoms need 28 MB for XYZ and CHARGE; with the data segment
// limited to 12 MiB (ample for the run itself) they cannot be had.
TEST(InputFaults, NoMemoryForTheAtomsIsAMessageStopWithStatus6) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory counts against the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's shadow memory counts against the limit";
#endif
#endif
#ifndef GRIDMORPH_FAULT_INJECTION  // defined for native builds only
  GTEST_SKIP() << "under emulation the emulator's own memory would count";
#endif
  std::string coord = "$coord\n";
  for (int i = 0; i < 1000000; ++i) coord += "0 0 0 h\n";
  TempDir dir;
  write_example(dir, coord);
  const Outcome outcome = run_shell(dir, "ulimit -d 12288 && exec \"$GRIDMORPH\" in.plt");
  EXPECT_EQ(outcome.out, TITLE_LINES_101);
  EXPECT_EQ(outcome.err, "ERROR: Insufficient memory for number of atoms\n");
  EXPECT_EQ(outcome.status, 6);
}

TEST(InputFaults, EmptyCoordFifoReadsAsAnEmptyFile) {
  TempDir dir;
  dir.write("in.plt", plot_bytes(worked_example_plot()));
  ASSERT_EQ(::mkfifo((dir / "coord").c_str(), 0600), 0);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"});
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + " " + MISSING_MARKER + "\n");
  EXPECT_EQ(outcome.status, 4);
}

TEST(InputFaults, CoordFifoHoldingAGroupCannotBeReadTwice) {
  TempDir dir;
  dir.write("in.plt", plot_bytes(worked_example_plot()));
  ASSERT_EQ(::mkfifo((dir / "coord").c_str(), 0600), 0);
  const Outcome outcome =
      run_shell(dir, "exec 3<>coord; printf '$coord\\n0 0 0 h\\n' >&3; \"$GRIDMORPH\" in.plt; echo \" $?\"");
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + " 39\n");
  EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 22, (dir / "coord").string()));
}

}  // namespace
