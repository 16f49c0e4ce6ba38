#include "printf_oracle.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace oracle {
namespace {

std::string fit(const std::string& text, std::size_t width) {
  if (text.size() > width) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

std::string special(double value, std::size_t width) {
  if (std::isnan(value)) return fit("NaN", width);
  return fit(std::signbit(value) ? "-Infinity" : "Infinity", width);
}

}  // namespace

std::string fixed_12_6(double value) {
  if (!std::isfinite(value)) return special(value, 12);
  // Seven or more integer digits never fit in 12 columns; this spares
  // printf the longest texts.
  if (std::fabs(value) >= 1e6) return std::string(12, '*');
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  // printf signs a zero by its sign bit; the field only signs a nonzero value.
  if (value == 0 && text[0] == '-') return fit(text + 1, 12);
  return fit(text, 12);
}

std::string exponent_13_5(float value) {
  const double widened = value;
  if (!std::isfinite(widened)) return special(widened, 13);
  if (widened == 0) return fit("0.00000E+00", 13);
  // "d.ddddE±xx" is 0.ddddd × 10^(xx + 1).
  char text[64];
  std::snprintf(text, sizeof text, "%.4E", widened);
  const char* p = text;
  std::string result;
  if (*p == '-') result += *p++;
  result += "0.";
  result += p[0];
  result.append(p + 2, 4);
  const int exponent = std::atoi(p + 7) + 1;
  const int magnitude = std::abs(exponent);
  char exponent_text[16];
  if (magnitude < 100)
    std::snprintf(exponent_text, sizeof exponent_text, "E%c%02d", exponent < 0 ? '-' : '+', magnitude);
  else
    std::snprintf(exponent_text, sizeof exponent_text, "%c%03d", exponent < 0 ? '-' : '+', magnitude);
  result += exponent_text;
  return fit(result, 13);
}

}  // namespace oracle
