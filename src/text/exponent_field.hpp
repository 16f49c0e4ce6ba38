// The exponent 13/5 field of one value by exact arithmetic alone, for every
// value: what the fast paths hand over when their shortcut does not apply
// (specials, zero, subnormals, values from 2^16 up, and the rare rounding too
// close to one half to decide from a shortened multiplier).
#pragma once

namespace gridmorph {

// Writes exactly EXPONENT_WIDTH characters.
void write_exponent_field_exactly(char* out, float value);

}  // namespace gridmorph
