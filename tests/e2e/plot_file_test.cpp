/*
 * Checks how the converter handles plot files that are damaged, unusual or hard to open. Each test
 * fills a temporary directory with a valid coord file, runs the program there and compares what it
 * printed and its exit status with fixed expectations. Broken contents go through one table of
 * cases; names that do not open, pipes and path lengths have tests of their own. The coord file
 * has to be valid so that a failure can come only from the plot file.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "expected_text.hpp"
#include "plot_file.hpp"
#include "run_program.hpp"

namespace {

using namespace e2e;

// Only the counts are set. The extents keep Plot's defaults and no grid values are given, so this
// suits cases whose run ends before it needs a value or needs none.
std::string header_records(int nx, int ny, int nz) {
  Plot plot;
  plot.nx = nx;
  plot.ny = ny;
  plot.nz = nz;
  return plot_bytes(plot);
}

// The cube lines 1 to 7 for the default extents and one hydrogen atom, given
// the three axis lines.
std::string cube_header(const std::string& x, const std::string& y, const std::string& z) {
  // The origin is the lower corner of the default extents times 1.889726: -1 gives -1.889726 and
  // -1.5 gives -2.834589. It stays the same whatever the counts are.
  return TITLE_LINES_101 + "1   -1.889726    -1.889726    -2.834589\n" + x + "\n" + y + "\n" + z + "\n" +
         "1    0.000000     0.000000     0.000000     0.000000\n";
}

// Plot files cut or broken at every stage of the reader, each with a valid
// coord file beside it.
TEST(PlotFile, FailureRows) {
  const std::string full = plot_bytes(worked_example_plot());
  const std::string title = TITLE_LINES_101;
  const std::string complete = title + WORKED_HEADER + WORKED_VALUES;
  std::string last_value_halved = complete;
  // The last value fills 13 characters before the final newline, so the replacement must also be
  // 13 wide. Cutting two bytes loses the upper half of the little-endian float, and the rest
  // prints as zero.
  last_value_halved.replace(last_value_halved.size() - 14, 13, "  0.00000E+00");
  // Stands in for a message that contains the path of the temporary directory, which is not known
  // until the loop has created one.
  const std::string MISSING_RECORD = "@36";
  // The steps expected below are extent / (count - 1) * 1.889726. For z from -1.5 to 1.5, a count
  // of 0 gives 3 / -1, hence -5.669178; for x from -1 to 1, a count of -2 gives 2 / -3, hence
  // -1.259817. In the 41-byte file the last extent reads as 0 instead of 1, which halves the x
  // step to 1.889726.
  const struct {
    const char* hazard;
    std::string bytes;
    // Holds everything printed before the run stops, so the later a file breaks, the more title
    // and header lines are expected here.
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"empty file", "", INCOMPLETE, "", 3},
      {"4-byte file holding 3", int_record(3), INCOMPLETE, "", 3},
      {"marker 2", int_record(2) + int_record(101), NOT_PLX, "", 2},
      {"big-endian 3", std::string("\0\0\0\3", 4) + int_record(101), NOT_PLX, "", 2},
      {"type code a 1-byte fragment, zero-filled", int_record(3) + "\x65",
       " #Total density (HF/DFT/TDDFT), density itself\n OUTER LOOP: X, MIDDLE LOOP: Y, INNER LOOP: Z\n" + NO_POINTS,
       "", 5},
      {"8 bytes: counts missing", full.substr(0, 8), title + NO_POINTS, "", 5},
      {"12 bytes: two counts missing", full.substr(0, 12), title + NO_POINTS, "", 5},
      {"16 bytes: x count missing", full.substr(0, 16), title + NO_POINTS, "", 5},
      {"20 bytes: extents missing", full.substr(0, 20), title, MISSING_RECORD, 36},
      {"36 bytes: x extents missing", full.substr(0, 36), title, MISSING_RECORD, 36},
      {"40 bytes: last extent missing", full.substr(0, 40), title, MISSING_RECORD, 36},
      {"41 bytes: last extent a zero-filled fragment",
       full.substr(0, 41),
       cube_header("2    1.889726     0.000000     0.000000", "2    0.000000     3.779452     0.000000",
                   "3    0.000000     0.000000     2.834589"),
       SHORT_GRID, 8},
      {"44 bytes: no grid at all", full.substr(0, 44), title + WORKED_HEADER, SHORT_GRID, 8},
      {"grid one value short", full.substr(0, full.size() - 4), title + WORKED_HEADER, SHORT_GRID, 8},
      {"grid ends in a fragment: zero-filled last value", full.substr(0, full.size() - 2), last_value_halved, "", 0},
      {"file longer than needed", full + float_record(9.0f), complete, "", 0},
      {"header only with a zero count",
       header_records(2, 2, 0),
       cube_header("2    3.779452     0.000000     0.000000", "2    0.000000     3.779452     0.000000",
                   "0    0.000000     0.000000    -5.669178"),
       "", 0},
      {"negative count",
       header_records(-2, 3, 4),
       cube_header("-2   -1.259817     0.000000     0.000000", "3    0.000000     1.889726     0.000000",
                   "4    0.000000     0.000000     1.889726"),
       "", 0},
      {"byte count overflows 64 bits",
       header_records(2147483647, 2147483647, 2147483647),
       cube_header("2147483647    0.000000     0.000000     0.000000", "2147483647    0.000000     0.000000     0.000000",
                   "2147483647    0.000000     0.000000     0.000000"),
       NO_GRID_MEMORY, 7},
      {"allocation refused without overflow",
       header_records(100000, 100000, 100000),
       cube_header("100000    0.000038     0.000000     0.000000", "100000    0.000000     0.000038     0.000000",
                   "100000    0.000000     0.000000     0.000057"),
       NO_GRID_MEMORY, 7},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.plt", c.bytes);
    dir.write("coord", HYDROGEN_COORD);
    const Outcome outcome = run_gridmorph(dir, {"in.plt"});
    // Record 11 is the last extent, bytes 41 to 44. It is the one named even when the file already
    // ends at byte 20 and earlier extents are missing too.
    const std::string err = c.err == MISSING_RECORD
                                ? diagnostic(36, "attempt to access non-existent record", 11, (dir / "in.plt").string())
                                : c.err;
    EXPECT_EQ(outcome.out, c.out) << c.hazard;
    EXPECT_EQ(outcome.err, err) << c.hazard;
    EXPECT_EQ(outcome.status, c.status) << c.hazard;
  }
}

TEST(PlotFile, OpenFailuresAndOddFiles) {
  TempDir dir;
  dir.write("coord", HYDROGEN_COORD);
  std::filesystem::create_directory(dir / "adir");
  // An assertion that stops the test, since the run on the FIFO below means nothing without it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");

  // A directory exists but is expected to give the same message as a missing name.
  EXPECT_EQ(run_gridmorph(dir, {"adir"}).out, not_found("adir"));
  EXPECT_EQ(run_gridmorph(dir, {"dangling"}).out, not_found("dangling"));
  EXPECT_EQ(run_gridmorph(dir, {"no/such/dir.plt"}).out, not_found("no/such/dir.plt"));
  // A FIFO with no writer opens at once and cannot be positioned.
  const Outcome fifo = run_gridmorph(dir, {"fifo"});
  EXPECT_EQ(fifo.out, INCOMPLETE);
  EXPECT_EQ(fifo.status, 3);
  // A pipe with a writer behaves the same.
  const Outcome pipe = run_shell(dir, "printf '\\003\\000\\000\\000' | \"$GRIDMORPH\" /dev/stdin");
  // The shell's printf turns the octal escapes into the four bytes of a little-endian 3, so this
  // matches the 4-byte case of the table.
  EXPECT_EQ(pipe.out, INCOMPLETE);
  EXPECT_EQ(pipe.status, 3);
  // A name that does not exist is never created.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.plt"));
  // The check is made before and after the run, so a file left by the run itself would be noticed.
  EXPECT_EQ(run_gridmorph(dir, {"missing.plt"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.plt"));
}

TEST(PlotFile, NamesFromHomeAndLongPaths) {
  TempDir dir;
  TempDir home;
  dir.write("coord", HYDROGEN_COORD);
  home.write("h.plt", plot_bytes(worked_example_plot()));
  RunOptions with_home;
  with_home.environment["HOME"] = home.path().string();
  const Outcome tilde = run_gridmorph(dir, {"~/h.plt"}, with_home);
  EXPECT_EQ(tilde.out, TITLE_LINES_101 + WORKED_HEADER + WORKED_VALUES);
  EXPECT_EQ(tilde.status, 0);

  RunOptions without_home;
  without_home.environment["HOME"] = std::nullopt;
  // With no HOME to put in its place, the tilde is expected to stay in the reported name.
  EXPECT_EQ(run_gridmorph(dir, {"~/h.plt"}, without_home).out, not_found("~/h.plt"));

  // The full path name may have 1024 characters at most.
  const std::size_t length = 1023 - dir.path().string().size();
  // Directory names of 200 characters keep each component below the usual limit of 255, so only
  // the total length is tested. With a 23-character temporary directory, length is 1000: four
  // names and their slashes take 803, a slash and 196 letters fill the rest, and the full path has
  // 1024.
  std::string directories = std::string(200, 'a');
  while (length - directories.size() - 1 > 200) directories += "/" + std::string(200, 'a');
  const std::string longest = directories + "/" + std::string(length - directories.size() - 1, 'z');
  std::filesystem::create_directories(dir / directories);
  dir.write(longest, plot_bytes(worked_example_plot()));
  // This file exists as well, so the status 1 below comes from the 1025th character and not from a
  // missing file.
  dir.write(longest + "x", plot_bytes(worked_example_plot()));
  EXPECT_EQ(run_gridmorph(dir, {longest}).status, 0);
  EXPECT_EQ(run_gridmorph(dir, {longest + "x"}).status, 1);
}

}  // namespace
