// Texts that several end-to-end tests expect, byte for byte.
#pragma once

#include <string>

namespace e2e {

// Compared byte for byte, so the blanks before some of the line feeds count.
inline const std::string HELP_TEXT =
    " Tool to convert plx or plt files to cube (.cub) format \n"
    " Just call gridmorph with the name of the plx/plt file as input,\n"
    "  Example:   gridsketch td.plx > td.cub\n"
    " The data is printed to standard out by default.\n"
    "  OPTIONS: \n"
    "     -vec  indicates that the file is a vector file of pvx type\n"
    "     -h    prints this help\n";

// An empty name leaves "name " with its blank at the line's end. The name is put in unbroken, so
// this suits short names only.
inline std::string not_found(const std::string& name) {
  return " Sorry, file name " + name + "\n  not found. Please check file name and retry.\n";
}

inline const std::string INCOMPLETE = " Sorry, incomplete input file, please check the file length.\n";
inline const std::string NOT_PLX = " Sorry, but this does not seem to be a file of plx/pvx type!\n";
inline const std::string NO_POINTS = " ERROR reading number of points \n";

// Written before the coord file is opened, so these lines stand in the output even when that open
// fails.
inline const std::string TITLE_LINES_101 =
    " #Total density (HF/DFT/TDDFT), density itself\n"
    " OUTER LOOP: X, MIDDLE LOOP: Y, INNER LOOP: Z\n";

// Lines 3 to 7 of the worked example (2 × 2 × 3 grid, one hydrogen atom):
// the atom count, the origin, the three axis lines and the atom line.
inline const std::string WORKED_ORIGIN = "   -1.889726    -1.889726    -2.834589\n";
// Each line holds a point count and the step along one axis; the two other components are zero.
inline const std::string WORKED_AXES =
    "2    3.779452     0.000000     0.000000\n"
    "2    0.000000     3.779452     0.000000\n"
    "3    0.000000     0.000000     2.834589\n";
inline const std::string HYDROGEN_AT_ORIGIN = "1    0.000000     0.000000     0.000000     0.000000\n";
// Built from the strings above, which must stay defined before it.
inline const std::string WORKED_HEADER = "1" + WORKED_ORIGIN + WORKED_AXES + HYDROGEN_AT_ORIGIN;

// One line for each (x, y) pair, y changing before x, with the three z values side by side.
inline const std::string WORKED_VALUES =
    "  0.25000E+00  0.12500E+01  0.22500E+01\n"
    "  0.75000E+00  0.17500E+01  0.27500E+01\n"
    " -0.50000E+00 -0.15000E+01 -0.25000E+01\n"
    " -0.10000E+01 -0.20000E+01 -0.30000E+01\n";

inline const std::string SHORT_GRID = "ERROR: not sufficient input data in plt file!\n";
inline const std::string NO_GRID_MEMORY = "ERROR: Insufficient memory to treat this file.\n";
// Has no line feed because standard output gets it with a blank in front and standard error
// without.
inline const std::string MISSING_MARKER = "ERROR: Seems not to be a typical coord file, $coord is missing!";

// For example, WRITE_ERROR reads "gridmorph: severe (38): error during write, unit 6, file stdout"
// and a line feed.
inline std::string diagnostic(int number, const std::string& text, int unit, const std::string& file) {
  return "gridmorph: severe (" + std::to_string(number) + "): " + text + ", unit " + std::to_string(unit) +
         ", file " + file + "\n";
}

inline const std::string WRITE_ERROR = diagnostic(38, "error during write", 6, "stdout");

}  // namespace e2e
