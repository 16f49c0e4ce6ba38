// Lines of the coord file as the reader sees them, and their roles.
//
// Both passes over the file walk it through next_line and next_atom_line, so
// the count and the parse classify every line the same way.
#pragma once

#include <cstddef>
#include <string_view>

namespace gridmorph {

inline constexpr std::size_t LINE_LENGTH = 80;

// Reads the lines of an open file through one buffer.  Only the first 80
// characters of a line are kept; one carriage return before the line feed is
// dropped; a last line without a line feed is a line all the same; a read
// error counts as the end of the file.
struct LineReader {
  int fd = -1;
  char buffer[1 << 16];
  std::size_t start = 0;
  std::size_t end = 0;
  bool at_end = false;
  char line[LINE_LENGTH];
};

void restart_lines(LineReader& reader);  // after the file has been rewound

// The next line (up to 80 characters), or false at the end of the file.
bool next_line(LineReader& reader, std::string_view& line);

enum class GroupLineRole { ATOM, COMMENT, TERMINATOR };

// Whether the line (its first 80 characters) holds "$coord".
bool is_marker_line(std::string_view line);

// The role of a line after the marker line: "#" in column 1 is a comment, a
// first non-blank "$" ends the group, anything else is an atom line.
GroupLineRole classify_group_line(std::string_view line);

// Reads up to and including the marker line; false when the file has none.
bool find_marker(LineReader& reader);

// The next atom line of the group, skipping comments; false at the
// terminator line or the end of the file.
bool next_atom_line(LineReader& reader, std::string_view& line);

}  // namespace gridmorph
