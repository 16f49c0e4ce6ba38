// Hostile inputs: grids claimed by files too short for them, very long
// coord lines, a million atoms, no memory for them, coord FIFOs.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fault_runs.hpp"

namespace {

using namespace e2e;

TEST(InputFaults, FourGigabytesClaimedByAShortFileTouchNothingBeforeTheRead) {
#ifndef GRIDMORPH_FAULT_INJECTION  // defined for native builds only
  GTEST_SKIP() << "under emulation the emulator's own memory would count";
#endif
  TempDir dir;
  Plot claims;
  // No values are added, so the file lacks the 1000 * 1000 * 1000 four-byte values, 4,000,000,000
  // bytes, that these extents claim.
  claims.nx = claims.ny = claims.nz = 1000;
  dir.write("in.plt", plot_bytes(claims));
  dir.write("coord", HYDROGEN_COORD);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"});
  EXPECT_EQ(outcome.err, SHORT_GRID);
  EXPECT_EQ(outcome.status, 8);
  // The bound is about a fifteenth of the claim, so a run that filled a buffer of the claimed size
  // would fail here.
  EXPECT_LT(outcome.peak_rss_kb, 256 * 1024);
}

TEST(InputFaults, CoordLinesOf100000CharactersCountOnlyTheFirst80) {
  TempDir dir;
  // The blank after h keeps the long run of x out of the element symbol, so the output must equal
  // the worked example's.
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
  // Every atom line is the same, so a million times one line's length checks the rest without
  // building the whole expected text.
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
  // The test is nested because a preprocessor without __has_feature could not parse the call in
  // the same condition as defined().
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
  // ulimit counts in units of 1024 bytes and binds only this shell, which exec then replaces with
  // the program, so the status is the program's own.
  const Outcome outcome = run_shell(dir, "ulimit -d 12288 && exec \"$GRIDMORPH\" in.plt");
  EXPECT_EQ(outcome.out, TITLE_LINES_101);
  EXPECT_EQ(outcome.err, "ERROR: Insufficient memory for number of atoms\n");
  EXPECT_EQ(outcome.status, 6);
}

TEST(InputFaults, EmptyCoordFifoReadsAsAnEmptyFile) {
  TempDir dir;
  dir.write("in.plt", plot_bytes(worked_example_plot()));
  // No writer is started here, and a plain blocking open for reading would wait for one, so ending
  // at all is part of the check.
  ASSERT_EQ(::mkfifo((dir / "coord").c_str(), 0600), 0);
  const Outcome outcome = run_gridmorph(dir, {"in.plt"});
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + " " + MISSING_MARKER + "\n");
  EXPECT_EQ(outcome.status, 4);
}

TEST(InputFaults, CoordFifoHoldingAGroupCannotBeReadTwice) {
  TempDir dir;
  dir.write("in.plt", plot_bytes(worked_example_plot()));
  ASSERT_EQ(::mkfifo((dir / "coord").c_str(), 0600), 0);
  // Opening the FIFO for both reading and writing lets the shell go on without a reader, and
  // descriptor 3 keeps the group buffered until the program reads it. The single quotes stop the
  // shell from expanding $coord. The last echo puts the program's status into the output, since
  // the shell's own status is then echo's.
  const Outcome outcome =
      run_shell(dir, "exec 3<>coord; printf '$coord\\n0 0 0 h\\n' >&3; \"$GRIDMORPH\" in.plt; echo \" $?\"");
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + " 39\n");
  EXPECT_EQ(outcome.err, diagnostic(39, "error during read", 22, (dir / "coord").string()));
}

}  // namespace
