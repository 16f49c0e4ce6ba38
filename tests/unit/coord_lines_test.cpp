/*
 * Tests how coord input is cut into lines and how single lines are recognised. The role and marker
 * tests pass text straight in, while the line tests go through a temporary file, because
 * LineReader works on a file descriptor.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "input/coord_lines.hpp"

namespace {

using gridmorph::GroupLineRole;

// The rows separate blanks from tabs: blanks may stand before $end, a tab may not, and # makes a
// comment only in column 1.
TEST(CoordLines, RolesAfterTheMarker) {
  const struct {
    const char* hazard;
    std::string_view line;
    GroupLineRole role;
  } cases[] = {
      {"comment in column 1", "# a comment", GroupLineRole::COMMENT},
      {"comment that looks like a terminator", "#$end", GroupLineRole::COMMENT},
      {"terminator", "$end", GroupLineRole::TERMINATOR},
      {"terminator indented by blanks", "   $end", GroupLineRole::TERMINATOR},
      {"terminator indented by a tab is an atom line", "\t$end", GroupLineRole::ATOM},
      {"comment indented by a blank is an atom line", " # x", GroupLineRole::ATOM},
      {"blank line is an atom line", "", GroupLineRole::ATOM},
      {"blanks only", "    ", GroupLineRole::ATOM},
      {"atom line", " 0.0 0.0 0.0 h", GroupLineRole::ATOM},
  };
  for (const auto& c : cases) EXPECT_EQ(gridmorph::classify_group_line(c.line), c.role) << c.hazard;
}

TEST(CoordLines, Marker) {
  EXPECT_TRUE(gridmorph::is_marker_line("$coord"));
  // The marker may stand anywhere in the line, even after a # or with more letters behind it.
  EXPECT_TRUE(gridmorph::is_marker_line("#$coordinates"));
  // After 74 blanks the six characters fill columns 75 to 80, the last place they fit.
  EXPECT_TRUE(gridmorph::is_marker_line(std::string(74, ' ') + "$coord"));
  EXPECT_FALSE(gridmorph::is_marker_line(std::string(75, ' ') + "$coord"));  // would end past column 80
  EXPECT_FALSE(gridmorph::is_marker_line("$Coord"));
  EXPECT_FALSE(gridmorph::is_marker_line("$coor"));
}

// Reads all lines of the given bytes from a file.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  // The bytes must leave the stdio buffer before the descriptor is read directly, and the offset
  // then goes back from the end to the start.
  std::fflush(file);
  const int fd = ::fileno(file);
  ::lseek(fd, 0, SEEK_SET);
  auto reader = std::make_unique<gridmorph::LineReader>();
  reader->fd = fd;
  std::vector<std::string> lines;
  std::string_view line;
  while (gridmorph::next_line(*reader, line)) lines.emplace_back(line);
  // This closes fd as well, so the reader must not be used past this point.
  std::fclose(file);
  return lines;
}

TEST(CoordLines, LineEndsAndLengths) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(lines_of("a\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(lines_of("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(lines_of("last without feed"), (Lines{"last without feed"}));
  EXPECT_EQ(lines_of("\n\n"), (Lines{"", ""}));
  EXPECT_EQ(lines_of("a\rb\n"), (Lines{"a\rb"}));           // a lone CR is an ordinary character
  EXPECT_EQ(lines_of("cr at the end\r"), (Lines{"cr at the end\r"}));  // no line feed after it
  // The 99,920 characters past column 80 are dropped, not returned as further lines.
  EXPECT_EQ(lines_of(std::string(100000, 'x') + "\nnext\n"), (Lines{std::string(80, 'x'), "next"}));
  EXPECT_EQ(lines_of(std::string(80, 'y') + "\r\n"), (Lines{std::string(80, 'y')}));
  // The explicit length carries the NUL into the string; a plain literal would end at "a".
  EXPECT_EQ(lines_of(std::string("a\0b\n", 4)), (Lines{std::string("a\0b", 3)}));
}

}  // namespace
