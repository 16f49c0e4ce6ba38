// The free-form read of one atom line: three coordinates and an element
// token, separated by blanks, tabs or single commas, with null values,
// repeat counts, a slash that ends the read early and quoted tokens.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace gridmorph {

inline constexpr std::size_t ELEMCHAR_LENGTH = 20;

// Reads `line` (at most 80 characters; the record is taken as filled up with
// blanks to 80) into x, y, z and ELEMCHAR, in that order.  A value that the
// line leaves out (null value, slash) keeps what it held.  Returns 0, or the
// number of the fatal input/output error: 24 when the line ends before four
// values, 59 for a broken number or an unclosed quote, 64 for a number that
// cannot be converted.
int free_form_read(std::string_view line, std::array<double, 3>& xyz, std::array<char, ELEMCHAR_LENGTH>& ELEMCHAR);

}  // namespace gridmorph
