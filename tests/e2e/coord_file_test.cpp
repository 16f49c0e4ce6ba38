/*
 * Checks how the program finds, opens and reads the file named coord in its working directory. The
 * plot file is the same throughout, so a difference in the result comes from coord alone.
 * GroupsAndLines varies the text of the file and compares the atom lines or the diagnostic that
 * follows; OpeningTheFile varies what stands at that name: nothing, a directory, links, a socket,
 * or a file or directory with restricted permissions. The constants and cube_with_atoms put the
 * expected texts together from the pieces in expected_text.hpp.
 */
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "expected_text.hpp"
#include "plot_file.hpp"
#include "run_program.hpp"

namespace {

using namespace e2e;

// The message appears twice: on standard output after the title lines, with a leading blank, and
// on standard error without one.
const std::string MISSING_OUT = TITLE_LINES_101 + " " + MISSING_MARKER + "\n";
const std::string MISSING_ERR = MISSING_MARKER + "\n";
// Atom lines are parsed from text already in memory, so their diagnostics carry this phrase in
// place of a file name, and unit -5 instead of the 22 that stands for the coord file itself.
const std::string INTERNAL = "Internal List-Directed Read";
// The number in a diagnostic is also the exit status the cases expect: 59 here, 24 and 64 below.
const std::string SYNTAX_59 = diagnostic(59, "list-directed I/O syntax error", -5, INTERNAL);
const std::string EOF_24 = diagnostic(24, "end-of-file during read", -5, INTERNAL);
const std::string CONVERSION_64 = diagnostic(64, "input conversion error", -5, INTERNAL);

// The cube text of the worked example's grid with the given atom lines.
std::string cube_with_atoms(int count, const std::string& atom_lines) {
  // The count has no blank after it because WORKED_ORIGIN begins with its own: a count of 1 gives
  // "1   -1.889726". The caller must keep count and atom_lines in step and end each atom line with
  // a line feed.
  return TITLE_LINES_101 + std::to_string(count) + WORKED_ORIGIN + WORKED_AXES + atom_lines + WORKED_VALUES;
}

// An atom line that cannot be read ends the run before the atom count is written, even after good
// lines: the blank line in the group follows a valid hydrogen, yet the expected output stops at
// the title lines.
TEST(CoordFile, GroupsAndLines) {
  const std::string h_atom = HYDROGEN_AT_ORIGIN;
  // Some cases depend on exact lengths. After 75 blanks the six characters of $coord fill columns
  // 76 to 81, one more than the 80 that count. The text with the NUL byte is built with its
  // length, 7 + 7 + 1 + 1 = 16, since a plain literal would end at the NUL. A slash ends
  // list-directed input and leaves the remaining items as they were, so the element is still the 8
  // of the line before, or 0 when there was none.
  const struct {
    const char* hazard;
    std::string coord;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"no marker", "$title\nwater\n$end\n", MISSING_OUT, MISSING_ERR, 4},
      {"empty file", "", MISSING_OUT, MISSING_ERR, 4},
      {"marker starts after column 75", std::string(75, ' ') + "$coord\n0 0 0 h\n", MISSING_OUT, MISSING_ERR, 4},
      {"marker as the last line", "$title\n$coord\n", cube_with_atoms(0, ""), "", 0},
      {"marker as the last line without line feed", "$coord", cube_with_atoms(0, ""), "", 0},
      {"marker followed by a terminator", "$coord\n$end\n0 0 0 h\n", cube_with_atoms(0, ""), "", 0},
      {"comments, a terminator and lines after it",
       "$coord\n 0 0 0 o\n 1 0 0 h\n# comment\n 0 1 0 h\n$user-defined bonds\n 2 2 2 c\n$end\n",
       cube_with_atoms(3, "8    0.000000     0.000000     0.000000     0.000000\n"
                          "1    0.000000     1.000000     0.000000     0.000000\n"
                          "1    0.000000     0.000000     1.000000     0.000000\n"),
       "", 0},
      {"indented by blanks and a tab", "$coord\n      1.5 -2.25 3 c\n\t0 0 0 cl\n$end\n",
       cube_with_atoms(2, "6    0.000000     1.500000    -2.250000     3.000000\n"
                          "17    0.000000     0.000000     0.000000     0.000000\n"),
       "", 0},
      {"terminator indented by blanks", "$coord\n0 0 0 h\n   $end\n1 1 1 c\n", cube_with_atoms(1, h_atom), "", 0},
      {"CRLF line ends", "$coord\r\n0 0 0 h\r\n$end\r\n", cube_with_atoms(1, h_atom), "", 0},
      {"marker inside a longer word and a comment", "#$coordinates\n0 0 0 h\n", cube_with_atoms(1, h_atom), "", 0},
      {"last atom line without line feed", "$coord\n0 0 0 h", cube_with_atoms(1, h_atom), "", 0},
      {"slash keeps the previous element", "$coord\n0 0 0 o\n1 1 1 /\n",
       cube_with_atoms(2, "8    0.000000     0.000000     0.000000     0.000000\n"
                          "8    0.000000     1.000000     1.000000     1.000000\n"),
       "", 0},
      {"slash on the first atom line gives 0", "$coord\n1 1 1 /\n",
       cube_with_atoms(1, "0    0.000000     1.000000     1.000000     1.000000\n"), "", 0},
      {"quoted, indented token and capitals", "$coord\n0 0 0 '  o'\n0 0 0 C\n",
       cube_with_atoms(2, "8    0.000000     0.000000     0.000000     0.000000\n"
                          "0    0.000000     0.000000     0.000000     0.000000\n"),
       "", 0},
      {"NUL byte after a one-letter symbol: no element", std::string("$coord\n0 0 0 h\0\n", 16),
       cube_with_atoms(1, "0    0.000000     0.000000     0.000000     0.000000\n"), "", 0},
      {"terminator indented by a tab", "$coord\n0 0 0 h\n\t$end\n", TITLE_LINES_101, SYNTAX_59, 59},
      {"comment indented by a blank", "$coord\n # note\n", TITLE_LINES_101, SYNTAX_59, 59},
      {"blank line in the group", "$coord\n0 0 0 h\n\n0 0 1 h\n$end\n", TITLE_LINES_101, EOF_24, 24},
      {"blank last line without terminator", "$coord\n0 0 0 h\n   \n", TITLE_LINES_101, EOF_24, 24},
      {"three numbers only", "$coord\n1 2 3\n", TITLE_LINES_101, EOF_24, 24},
      {"number out of range", "$coord\n1e400 0 0 h\n", TITLE_LINES_101, CONVERSION_64, 64},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    dir.write("coord", c.coord);
    const Outcome outcome = run_gridmorph(dir, {"in.plt"});
    EXPECT_EQ(outcome.out, c.out) << c.hazard;
    EXPECT_EQ(outcome.err, c.err) << c.hazard;
    EXPECT_EQ(outcome.status, c.status) << c.hazard;
    // Checked after failed runs as well. The program creates a missing coord file, so it opens the
    // name for more than reading.
    EXPECT_EQ(dir.read("coord"), c.coord) << c.hazard << ": the coord file is never written";
  }
}

// Each block prepares its own directory before the run. Where the open itself fails, the
// diagnostic names unit 22 and its number is the exit status; a file that opens but holds no
// marker ends with 4 instead.
TEST(CoordFile, OpeningTheFile) {
  {
    TempDir dir;  // missing: an empty coord file is left behind
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    const Outcome outcome = run_gridmorph(dir, {"in.plt"});
    // The same result as for a coord file that exists and is empty, because the file just created
    // is then read.
    EXPECT_EQ(outcome.out, MISSING_OUT);
    EXPECT_EQ(outcome.err, MISSING_ERR);
    EXPECT_EQ(outcome.status, 4);
    // This has to stop the test when it fails, since file_size throws for a file that does not
    // exist.
    ASSERT_TRUE(std::filesystem::is_regular_file(dir / "coord"));
    EXPECT_EQ(std::filesystem::file_size(dir / "coord"), 0u);
  }
  {
    TempDir dir;  // a directory named coord
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    std::filesystem::create_directory(dir / "coord");
    const Outcome outcome = run_gridmorph(dir, {"in.plt"});
    EXPECT_EQ(outcome.out, TITLE_LINES_101);
    // The diagnostic gives the path with its directory, not the bare name coord.
    EXPECT_EQ(outcome.err, diagnostic(30, "open failure", 22, (dir / "coord").string()));
    EXPECT_EQ(outcome.status, 30);
  }
  {
    TempDir dir;  // coord a dangling link into a missing directory
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    // The directory nowhere does not exist, so the target could not be created even by an open
    // that follows the link.
    std::filesystem::create_symlink(dir / "nowhere" / "coord", dir / "coord");
    const Outcome outcome = run_gridmorph(dir, {"in.plt"});
    EXPECT_EQ(outcome.err, diagnostic(29, "file not found", 22, (dir / "coord").string()));
    EXPECT_EQ(outcome.status, 29);
  }
  {
    TempDir dir;  // coord a dangling link: its target is never created
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    std::filesystem::create_directory(dir / "elsewhere");
    // A relative link is resolved from the directory that holds it, so it points to
    // elsewhere/coord. That directory exists, so an open that creates files through links would
    // succeed here, unlike in the block before.
    std::filesystem::create_symlink("elsewhere/coord", dir / "coord");
    const Outcome outcome = run_gridmorph(dir, {"in.plt"});
    EXPECT_EQ(outcome.out, TITLE_LINES_101);
    EXPECT_EQ(outcome.err, diagnostic(29, "file not found", 22, (dir / "coord").string()));
    EXPECT_EQ(outcome.status, 29);
    // symlink_status does not follow links, so anything at all left at the target would be
    // noticed. The next check shows that the link itself was not replaced by a plain file.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "elsewhere" / "coord")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "coord"));
  }
  {
    TempDir dir;  // coord a link to a coord file elsewhere: read through it
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    std::filesystem::create_directory(dir / "elsewhere");
    dir.write("elsewhere/coord", HYDROGEN_COORD);
    std::filesystem::create_symlink("elsewhere/coord", dir / "coord");
    const Outcome outcome = run_gridmorph(dir, {"in.plt"});
    EXPECT_EQ(outcome.out, TITLE_LINES_101 + WORKED_HEADER + WORKED_VALUES);
    EXPECT_EQ(outcome.status, 0);
  }
  {
    TempDir dir;  // coord a link through a plain file
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    dir.write("file", "");
    // The path leads through something that is not a directory, which is reported as 43 and not as
    // the 29 of a missing file.
    std::filesystem::create_symlink(dir / "file" / "coord", dir / "coord");
    const Outcome outcome = run_gridmorph(dir, {"in.plt"});
    EXPECT_EQ(outcome.err, diagnostic(43, "file name specification error", 22, (dir / "coord").string()));
    EXPECT_EQ(outcome.status, 43);
  }
  {
    TempDir dir;  // read-only coord file: read normally, never written
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    dir.write("coord", HYDROGEN_COORD);
    std::filesystem::permissions(dir / "coord", std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
    RunOptions options;
    // Permission bits do not hold back the superuser, so a run with full privileges would open the
    // file whatever its mode.
    options.unprivileged = true;
    const Outcome outcome = run_gridmorph(dir, {"in.plt"}, options);
    EXPECT_EQ(outcome.out, TITLE_LINES_101 + WORKED_HEADER + WORKED_VALUES);
    EXPECT_EQ(outcome.status, 0);
  }
  {
    TempDir dir;  // neither writable nor readable
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    dir.write("coord", HYDROGEN_COORD);
    // With no permission bits set, reading is refused as well as writing, so the fallback that
    // makes the read-only file work cannot help.
    std::filesystem::permissions(dir / "coord", std::filesystem::perms::none);
    RunOptions options;
    options.unprivileged = true;
    const Outcome outcome = run_gridmorph(dir, {"in.plt"}, options);
    EXPECT_EQ(outcome.out, TITLE_LINES_101);
    EXPECT_EQ(outcome.err, diagnostic(9, "permission to access file denied", 22, (dir / "coord").string()));
    EXPECT_EQ(outcome.status, 9);
  }
  {
    TempDir dir;  // a socket: no such device or address
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir / "coord").string();
    // sun_path is an array of fixed size. The strict comparison leaves room for the terminating
    // zero, which the copy below includes through size() + 1.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Binding is what creates the socket's entry in the directory; nothing needs to listen on it.
    // Opening such an entry as a file fails, and that is the error the program has to report.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const Outcome outcome = run_gridmorph(dir, {"in.plt"});
    ::close(listener);
    EXPECT_EQ(outcome.err, diagnostic(42, "no such device", 22, path));
    EXPECT_EQ(outcome.status, 42);
  }
  {
    TempDir dir;  // missing, and the directory does not let it be created
    dir.write("in.plt", plot_bytes(worked_example_plot()));
    using std::filesystem::perms;
    // Without the write bits no entry can be added to the directory, while the execute bits still
    // let the program reach in.plt. The plot file therefore has to be written before this call.
    std::filesystem::permissions(dir.path(), perms::owner_read | perms::owner_exec | perms::group_read |
                                                 perms::group_exec | perms::others_read | perms::others_exec);
    RunOptions options;
    options.unprivileged = true;
    const Outcome outcome = run_gridmorph(dir, {"in.plt"}, options);
    EXPECT_EQ(outcome.out, TITLE_LINES_101);
    // The refused creation is the reason, not the missing file a
    // read-only retry would report.
    EXPECT_EQ(outcome.err, diagnostic(9, "permission to access file denied", 22, (dir / "coord").string()));
    EXPECT_EQ(outcome.status, 9);
    EXPECT_FALSE(std::filesystem::exists(dir / "coord"));
  }
}

}  // namespace
