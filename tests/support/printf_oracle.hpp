// The reference for the number conversions: the C library's correctly
// rounded printf, its text mapped onto the field rules (right-justified,
// asterisks when too long, the special values' texts, no sign on zero).
#pragma once

#include <string>

namespace oracle {

std::string fixed_12_6(double value);
std::string exponent_13_5(float value);

}  // namespace oracle
