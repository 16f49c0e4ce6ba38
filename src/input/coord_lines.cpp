/*
 * Turns the bytes of an open descriptor into lines and gives the lines after the marker their
 * roles. next_line draws on the buffer and calls fill when it runs dry; find_marker and
 * next_atom_line loop over it, so they share one position in the LineReader. find_marker has to
 * run first, because next_atom_line goes on from wherever the reader stands.
 */
#include "input/coord_lines.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace gridmorph {
namespace {

bool fill(LineReader& reader) {
  if (reader.at_end) return false;
  for (;;) {
    const ssize_t n = ::read(reader.fd, reader.buffer, sizeof reader.buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reader.at_end = true;
      return false;
    }
    reader.start = 0;
    reader.end = static_cast<std::size_t>(n);
    return true;
  }
}

}  // namespace

// Buffered bytes belong to the old file position, so they are dropped; the descriptor itself is
// not moved here.
void restart_lines(LineReader& reader) {
  reader.start = reader.end = 0;
  reader.at_end = false;
}

bool next_line(LineReader& reader, std::string_view& line) {
  std::size_t total = 0;  // characters of the line, its line feed excluded
  char last = 0;
  bool any = false;
  bool ended_by_feed = false;
  while (reader.start < reader.end || fill(reader)) {
    any = true;
    const char* data = reader.buffer + reader.start;
    const std::size_t available = reader.end - reader.start;
    const void* feed = std::memchr(data, '\n', available);
    const std::size_t take = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - data) : available;
    if (total < LINE_LENGTH) std::memcpy(reader.line + total, data, std::min(take, LINE_LENGTH - total));
    // Outlives a refill: if a carriage return ends one buffer and its line feed opens the next,
    // take is 0 there and last still holds the return.
    if (take > 0) last = data[take - 1];
    total += take;
    reader.start += take;
    if (feed) {
      ++reader.start;
      ended_by_feed = true;
      break;
    }
  }
  if (!any) return false;
  // total also counts characters that were not stored, so 80 characters and a carriage return give
  // 81 - 1 = 80. The view points into reader.line, which the next call overwrites.
  const std::size_t length = ended_by_feed && total > 0 && last == '\r' ? total - 1 : total;
  line = std::string_view(reader.line, std::min(length, LINE_LENGTH));
  return true;
}

bool is_marker_line(std::string_view line) { return line.substr(0, LINE_LENGTH).find("$coord") != std::string_view::npos; }

GroupLineRole classify_group_line(std::string_view line) {
  if (!line.empty() && line[0] == '#') return GroupLineRole::COMMENT;
  // Only spaces are skipped, so a tab before "$" makes an atom line, as does an empty line.
  const std::size_t first = line.find_first_not_of(' ');
  if (first != std::string_view::npos && line[first] == '$') return GroupLineRole::TERMINATOR;
  return GroupLineRole::ATOM;
}

bool find_marker(LineReader& reader) {
  std::string_view line;
  while (next_line(reader, line))
    if (is_marker_line(line)) return true;
  return false;
}

bool next_atom_line(LineReader& reader, std::string_view& line) {
  while (next_line(reader, line)) {
    switch (classify_group_line(line)) {
      case GroupLineRole::COMMENT:
        continue;
      case GroupLineRole::TERMINATOR:
        return false;
      case GroupLineRole::ATOM:
        return true;
    }
  }
  return false;
}

}  // namespace gridmorph
