/*
 * Converts small grids and compares the whole cube text, down to blanks and rounding. The tests
 * fill a Plot and pass it to convert, which writes it with a coord file into a new directory and
 * runs the program there. They cover the order of the values, the change of the extents from Å to
 * atomic units, steps that are infinite or not a number, and numbers too wide for their fields.
 */
#include <bit>
#include <limits>

#include <gtest/gtest.h>

#include "expected_text.hpp"
#include "plot_file.hpp"
#include "run_program.hpp"

namespace {

using namespace e2e;

// The Outcome holds the texts and the status, so it stays usable after the directory object is
// gone. Without a second argument the molecule is the single hydrogen atom of the worked example.
Outcome convert(const Plot& plot, const std::string& coord = HYDROGEN_COORD) {
  TempDir dir;
  dir.write("in.plt", plot_bytes(plot));
  dir.write("coord", coord);
  return run_gridmorph(dir, {"in.plt"});
}

TEST(CubeOutput, WorkedExample) {
  const Outcome outcome = convert(worked_example_plot());
  // Spelled out in full, so this test does not lean on the pieces in expected_text.hpp. The factor
  // is 1.889726: an origin of -1 Å prints as -1.889726, and 2 Å across two points is one step of
  // 3.779452. Along Z, 3 Å across three points are two steps of 1.5 Å, or 2.834589.
  EXPECT_EQ(outcome.out,
            " #Total density (HF/DFT/TDDFT), density itself\n"
            " OUTER LOOP: X, MIDDLE LOOP: Y, INNER LOOP: Z\n"
            "1   -1.889726    -1.889726    -2.834589\n"
            "2    3.779452     0.000000     0.000000\n"
            "2    0.000000     3.779452     0.000000\n"
            "3    0.000000     0.000000     2.834589\n"
            "1    0.000000     0.000000     0.000000     0.000000\n"
            "  0.25000E+00  0.12500E+01  0.22500E+01\n"
            "  0.75000E+00  0.17500E+01  0.27500E+01\n"
            " -0.50000E+00 -0.15000E+01 -0.25000E+01\n"
            " -0.10000E+01 -0.20000E+01 -0.30000E+01\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST(CubeOutput, TypicalRun) {
  // Water, type code 101: three atoms o, h, h.
  Plot plot;
  plot.nx = plot.ny = plot.nz = 2;
  // 2.5 times 1.889726 is 4.724315, and the single step of 5 Å is 9.448630.
  plot.xmin = plot.ymin = plot.zmin = -2.5f;
  plot.xmax = plot.ymax = plot.zmax = 2.5f;
  // X runs fastest in the plot file but slowest in the cube text, so the value at (x, y, z) has
  // index x + 2y + 4z. The first line takes indices 0 and 4 (1e3 and 123.456), the second 2 and 6,
  // the third 1 and 5, the fourth 3 and 7. Negative zero prints without its sign, and 7e-45,
  // stored as the nearest subnormal, prints as 0.70065E-44.
  plot.values = {1e3f, 0.5f, 1e-30f, 0.0f, 123.456f, -0.0f, 3.4e38f, 7e-45f};
  // Atom positions are not scaled as the extents are: -0.129187 comes out unchanged.
  const std::string coord =
      "$coord\n"
      "    0.00000000000000      0.00000000000000     -0.12918700000000      o\n"
      "    0.00000000000000     -1.49398100000000      1.02511000000000      h\n"
      "    0.00000000000000      1.49398100000000      1.02511000000000      h\n"
      "$end\n";
  const Outcome outcome = convert(plot, coord);
  EXPECT_EQ(outcome.out,
            " #Total density (HF/DFT/TDDFT), density itself\n"
            " OUTER LOOP: X, MIDDLE LOOP: Y, INNER LOOP: Z\n"
            "3   -4.724315    -4.724315    -4.724315\n"
            "2    9.448630     0.000000     0.000000\n"
            "2    0.000000     9.448630     0.000000\n"
            "2    0.000000     0.000000     9.448630\n"
            "8    0.000000     0.000000     0.000000    -0.129187\n"
            "1    0.000000     0.000000    -1.493981     1.025110\n"
            "1    0.000000     0.000000     1.493981     1.025110\n"
            "  0.10000E+04  0.12346E+03\n"
            "  0.10000E-29  0.34000E+39\n"
            "  0.50000E+00  0.00000E+00\n"
            "  0.00000E+00  0.70065E-44\n");
  EXPECT_EQ(outcome.status, 0);
}

// The axis line and the value-line layout for unusual counts and extents.
TEST(CubeOutput, EdgeCases) {
  const float inf = std::numeric_limits<float>::infinity();
  // The step is the extent difference over the count less one. For X from -1 to 1, a count of 1
  // divides 2 by 0 and a count of 0 divides by -1, giving -2 Å or -3.779452. Along Z, 3 Å over 7 -
  // 1 is 0.5 Å, or 0.944863. A number has 12 characters: -60000 Å becomes about -113383.56, which
  // needs 14 with six decimals, so asterisks fill the field. A value line ends after six values
  // and whenever Z is through, so 2 × 1 × 1 gives two lines of one value.
  const struct {
    const char* hazard;
    int nx, ny, nz;
    float xmin, xmax;
    std::string out_after_title;
  } cases[] = {
      {"NX = 1 divides by zero: infinite step", 1, 1, 1, -1, 1,
       "1   -1.889726    -1.889726    -2.834589\n"
       "1    Infinity     0.000000     0.000000\n"
       "1    0.000000          NaN     0.000000\n"
       "1    0.000000     0.000000     Infinity\n" +
           HYDROGEN_AT_ORIGIN + "  0.10000E+01\n"},
      {"NX(3) = 7: a full line and a line of one", 1, 1, 7, -1, 1,
       "1   -1.889726    -1.889726    -2.834589\n"
       "1    Infinity     0.000000     0.000000\n"
       "1    0.000000          NaN     0.000000\n"
       "7    0.000000     0.000000     0.944863\n" +
           HYDROGEN_AT_ORIGIN +
           "  0.10000E+01  0.20000E+01  0.30000E+01  0.40000E+01  0.50000E+01  0.60000E+01\n"
           "  0.70000E+01\n"},
      {"NX(3) = 6: exactly one full line", 1, 1, 6, -1, 1,
       "1   -1.889726    -1.889726    -2.834589\n"
       "1    Infinity     0.000000     0.000000\n"
       "1    0.000000          NaN     0.000000\n"
       "6    0.000000     0.000000     1.133836\n" +
           HYDROGEN_AT_ORIGIN + "  0.10000E+01  0.20000E+01  0.30000E+01  0.40000E+01  0.50000E+01  0.60000E+01\n"},
      {"NX = 0: no value line, a step over -1", 0, 1, 1, -1, 1,
       "1   -1.889726    -1.889726    -2.834589\n"
       "0   -3.779452     0.000000     0.000000\n"
       "1    0.000000          NaN     0.000000\n"
       "1    0.000000     0.000000     Infinity\n" +
           HYDROGEN_AT_ORIGIN},
      {"-60000 Å does not fit the field", 2, 1, 1, -60000, 1,
       "1************    -1.889726    -2.834589\n"
       "2************     0.000000     0.000000\n"
       "1    0.000000          NaN     0.000000\n"
       "1    0.000000     0.000000     Infinity\n" +
           HYDROGEN_AT_ORIGIN + "  0.10000E+01\n  0.20000E+01\n"},
      {"extent beyond 1.8e38 Å becomes infinite", 2, 1, 1, -1, 3e38f,
       "1   -1.889726    -1.889726    -2.834589\n"
       "2    Infinity     0.000000     0.000000\n"
       "1    0.000000          NaN     0.000000\n"
       "1    0.000000     0.000000     Infinity\n" +
           HYDROGEN_AT_ORIGIN + "  0.10000E+01\n  0.20000E+01\n"},
      {"infinite extents give an infinite step", 2, 1, 1, -inf, inf,
       "1   -Infinity    -1.889726    -2.834589\n"
       "2    Infinity     0.000000     0.000000\n"
       "1    0.000000          NaN     0.000000\n"
       "1    0.000000     0.000000     Infinity\n" +
           HYDROGEN_AT_ORIGIN + "  0.10000E+01\n  0.20000E+01\n"},
      {"equal infinite extents give a NaN step", 2, 1, 1, inf, inf,
       "1    Infinity    -1.889726    -2.834589\n"
       "2         NaN     0.000000     0.000000\n"
       "1    0.000000          NaN     0.000000\n"
       "1    0.000000     0.000000     Infinity\n" +
           HYDROGEN_AT_ORIGIN + "  0.10000E+01\n  0.20000E+01\n"},
      {"subnormal extent is taken as zero", 2, 1, 1, std::bit_cast<float>(0x80000001u), 1e-39f,
       "1    0.000000    -1.889726    -2.834589\n"
       "2    0.000000     0.000000     0.000000\n"
       "1    0.000000          NaN     0.000000\n"
       "1    0.000000     0.000000     Infinity\n" +
           HYDROGEN_AT_ORIGIN + "  0.10000E+01\n  0.20000E+01\n"},
  };
  for (const auto& c : cases) {
    // The Z extents keep the defaults of Plot, which is why the Z step is the same Infinity in the
    // cases with one Z point.
    Plot plot;
    plot.nx = c.nx;
    plot.ny = c.ny;
    plot.nz = c.nz;
    plot.xmin = c.xmin;
    plot.xmax = c.xmax;
    plot.ymin = plot.ymax = -1.0f;  // a zero extent difference over NX(2) - 1 = 0: NaN
    // A count of zero or less leaves the grid without values. The number pushed has to match the
    // counts, because a grid with too few values ends as a short one and not with status 0.
    const int count = std::max(c.nx, 0) * std::max(c.ny, 0) * std::max(c.nz, 0);
    // Numbering the values from 1 makes a lost, repeated or misplaced value visible in the output.
    for (int v = 1; v <= count; ++v) plot.values.push_back(static_cast<float>(v));
    const Outcome outcome = convert(plot);
    EXPECT_EQ(outcome.out, TITLE_LINES_101 + c.out_after_title) << c.hazard;
    EXPECT_EQ(outcome.status, 0) << c.hazard;
  }
}

TEST(CubeOutput, AtomLines) {
  // The last atom tests the field's limits. 99999.9999994 rounds down to 99999.999999 and
  // -9999.9999994 to -9999.999999, both exactly 12 characters, while 12345678 would need 15 with
  // its decimals and becomes asterisks.
  const std::string coord =
      "$coord\n"
      "-0.0 0 0 h\n"         // negative zero has no sign
      "1 2 3 xe\n"
      "4 5 6 es\n"           // no entry: atomic number 0
      "99999.9999994 -9999.9999994 12345678 c\n"
      "$end\n";
  const Outcome outcome = convert(worked_example_plot(), coord);
  // Counts and atomic numbers are written without padding, so the line for 54 is one character
  // longer than its neighbours.
  EXPECT_EQ(outcome.out, TITLE_LINES_101 + "4" + WORKED_ORIGIN + WORKED_AXES +
                             "1    0.000000     0.000000     0.000000     0.000000\n"
                             "54    0.000000     1.000000     2.000000     3.000000\n"
                             "0    0.000000     4.000000     5.000000     6.000000\n"
                             "6    0.000000 99999.999999 -9999.999999 ************\n" +
                             WORKED_VALUES);
}

}  // namespace
