#include "input/free_form.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#if GRIDMORPH_USE_FAST_FLOAT
#include <fast_float/fast_float.h>
#endif

#include "base/endings.hpp"
#include "input/coord_lines.hpp"

namespace gridmorph {
namespace {

constexpr int VALUE_COUNT = 4;  // x, y, z, element

struct Cursor {
  char text[LINE_LENGTH];
  std::size_t pos = 0;

  bool at_end() const { return pos >= LINE_LENGTH; }
  char peek() const { return text[pos]; }
};

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }
bool ends_field(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

void skip_blanks_and_tabs(Cursor& c) {
  while (!c.at_end() && is_blank_or_tab(c.peek())) ++c.pos;
}

// The separator after a value: blanks and tabs with at most one comma.
void skip_separator(Cursor& c) {
  skip_blanks_and_tabs(c);
  if (!c.at_end() && c.peek() == ',') {
    ++c.pos;
    skip_blanks_and_tabs(c);
  }
}

// The checks of the number syntax, applied to the whole field.
bool passes_number_syntax(std::string_view field) {
  bool any_sign = false;
  bool any_digit = false;
  bool digit_since_anchor = false;  // since the field's start or its last sign
  bool previous_was_sign = false;
  int points = 0;
  int letters = 0;
  for (char ch : field) {
    if (is_digit(ch)) {
      any_digit = digit_since_anchor = true;
    } else if (is_sign(ch)) {
      if (previous_was_sign) return false;
      any_sign = true;
      digit_since_anchor = false;
    } else if (ch == '.') {
      if (++points > 1) return false;
    } else if (is_exponent_letter(ch)) {
      if (++letters > 1 || !digit_since_anchor) return false;
    } else {
      return false;
    }
    previous_was_sign = is_sign(ch);
  }
  return any_sign ? digit_since_anchor : any_digit;
}

// The correctly rounded double of a decimal text of digits, a point and an
// "e" exponent: the standard library's where it has one for double, the
// fast_float library's otherwise (LLVM's libc++ before version 20).  A
// result beyond the double range is reported as out of range by both.
std::errc text_to_double(const char* first, const char* last, double& value) {
#if GRIDMORPH_USE_FAST_FLOAT
  const auto result = fast_float::from_chars(first, last, value, fast_float::chars_format::general);
  // Older versions give an infinity for a text beyond the range.
  if (result.ec == std::errc{} && std::isinf(value)) return std::errc::result_out_of_range;
#else
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
#endif
  return result.ptr == last ? result.ec : std::errc::invalid_argument;
}

double with_sign(double magnitude, bool negative) {
  // Flipping the bit keeps a zero's sign and touches no arithmetic.
  if (!negative) return magnitude;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) ^ (std::uint64_t{1} << 63));
}

// Converts a field that passed the syntax checks: an optional sign, digits
// with at most one point, and an optional exponent of one letter, an optional
// sign and at least one digit.  Any other arrangement (an exponent letter
// without digits, a point inside the exponent, a sign inside the digits)
// cannot be converted.  Underflow gives a zero of the value's sign; a
// magnitude beyond the double range cannot be converted.
bool convert_number(std::string_view field, double& value) {
  char text[LINE_LENGTH + 1];
  std::size_t length = 0;
  std::size_t i = 0;
  const bool negative = field[0] == '-';
  if (is_sign(field[0])) ++i;

  long decimal_magnitude = 0;  // the power of ten just above the mantissa
  bool seen_point = false;
  bool seen_nonzero = false;
  std::size_t mantissa_digits = 0;
  for (; i < field.size() && !is_exponent_letter(field[i]); ++i) {
    const char ch = field[i];
    if (ch == '.') {
      seen_point = true;
    } else if (is_digit(ch)) {
      ++mantissa_digits;
      if (ch != '0') seen_nonzero = true;
      if (!seen_point && seen_nonzero) ++decimal_magnitude;
      if (seen_point && !seen_nonzero) --decimal_magnitude;
    } else {
      return false;
    }
    text[length++] = ch;
  }
  if (mantissa_digits == 0) return false;
  long exponent = 0;
  if (i < field.size()) {
    text[length++] = 'e';
    ++i;
    const bool exponent_negative = i < field.size() && field[i] == '-';
    if (i < field.size() && is_sign(field[i])) text[length++] = field[i++];
    if (i == field.size()) return false;
    for (; i < field.size(); ++i) {
      if (!is_digit(field[i])) return false;
      text[length++] = field[i];
      exponent = std::min(exponent * 10 + (field[i] - '0'), 100000L);
    }
    if (exponent_negative) exponent = -exponent;
  }
  double magnitude = 0;
  const std::errc error = text_to_double(text, text + length, magnitude);
  if (error == std::errc::result_out_of_range) {
    if (decimal_magnitude + exponent > 0) return false;
    magnitude = 0;
  } else if (error != std::errc{}) {
    return false;
  }
  value = with_sign(magnitude, negative);
  return true;
}

int read_number(Cursor& c, double& value) {
  const std::size_t start = c.pos;
  while (!c.at_end() && !ends_field(c.peek())) ++c.pos;
  const std::string_view field(c.text + start, c.pos - start);
  if (!passes_number_syntax(field)) return LIST_IO_SYNTAX_ERROR;
  if (!convert_number(field, value)) return INPUT_CONVERSION_ERROR;
  return 0;
}

int read_token(Cursor& c, std::array<char, ELEMCHAR_LENGTH>& ELEMCHAR) {
  std::array<char, ELEMCHAR_LENGTH> token;
  token.fill(' ');
  std::size_t length = 0;
  auto keep = [&](char ch) {
    if (length < ELEMCHAR_LENGTH) token[length] = ch;
    ++length;
  };
  const char mark = c.peek();
  if (mark == '\'' || mark == '"') {
    ++c.pos;
    for (;;) {
      if (c.at_end()) return LIST_IO_SYNTAX_ERROR;  // not closed on its line
      const char ch = c.text[c.pos++];
      if (ch != mark) {
        keep(ch);
      } else if (!c.at_end() && c.peek() == mark) {  // a doubled mark stands for one
        keep(mark);
        ++c.pos;
      } else {
        break;
      }
    }
  } else {
    while (!c.at_end() && !ends_field(c.peek())) keep(c.text[c.pos++]);
  }
  ELEMCHAR = token;
  return 0;
}

int read_value(Cursor& c, int item, std::array<double, 3>& xyz, std::array<char, ELEMCHAR_LENGTH>& ELEMCHAR) {
  if (item < 3) return read_number(c, xyz[static_cast<std::size_t>(item)]);
  return read_token(c, ELEMCHAR);
}

}  // namespace

int free_form_read(std::string_view line, std::array<double, 3>& xyz, std::array<char, ELEMCHAR_LENGTH>& ELEMCHAR) {
  Cursor c;
  std::fill(std::copy_n(line.begin(), std::min(line.size(), LINE_LENGTH), c.text), c.text + LINE_LENGTH, ' ');

  int item = 0;
  while (item < VALUE_COUNT) {
    skip_blanks_and_tabs(c);
    if (c.at_end()) return END_OF_FILE_DURING_READ;
    if (c.peek() == '/') return 0;  // the values not yet taken keep theirs
    if (c.peek() == ',') {          // nothing since the last separator: a null value
      ++c.pos;
      ++item;
      continue;
    }
    // Digits directly followed by "*" are a repeat count.
    std::size_t digits_end = c.pos;
    while (digits_end < LINE_LENGTH && is_digit(c.text[digits_end])) ++digits_end;
    if (digits_end > c.pos && digits_end < LINE_LENGTH && c.text[digits_end] == '*') {
      int count = 0;
      for (std::size_t p = c.pos; p < digits_end; ++p) count = std::min(count * 10 + (c.text[p] - '0'), VALUE_COUNT);
      if (count == 0) return LIST_IO_SYNTAX_ERROR;
      c.pos = digits_end + 1;
      if (c.at_end() || ends_field(c.peek())) {  // r* alone: r null values
        item += count;
      } else {
        const std::size_t value_start = c.pos;
        for (int r = 0; r < count && item < VALUE_COUNT; ++r, ++item) {
          c.pos = value_start;
          if (const int error = read_value(c, item, xyz, ELEMCHAR)) return error;
        }
      }
    } else {
      if (const int error = read_value(c, item, xyz, ELEMCHAR)) return error;
      ++item;
    }
    skip_separator(c);
  }
  return 0;
}

}  // namespace gridmorph
