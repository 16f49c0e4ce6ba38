// The cube file's title, composed from the plot file's type code.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/shared_values.hpp"

namespace gridmorph {

struct TypeCodeParts {
  std::int32_t density_class;  // floor(type code / 100)
  std::int32_t property_code;  // always 0..99
};

TypeCodeParts split_type_code(std::int32_t type_code);

// Fills WASISTDRIN: the density class text directly followed by the
// property text, blank-padded to 80 characters.
void compose_title(std::int32_t type_code, std::array<char, TITLE_LENGTH>& WASISTDRIN);

}  // namespace gridmorph
