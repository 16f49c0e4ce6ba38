// The element table and the symbol lookup.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace gridmorph {

inline constexpr std::size_t ELEMENT_COUNT = 107;

// Two-character lowercase symbols; position + 1 is the atomic number.
extern const std::array<std::array<char, 2>, ELEMENT_COUNT> ELEMNT;

// The atomic number of the symbol's first two characters (compared byte for
// byte, first match wins), or 0 when no entry matches.  `symbol` holds at
// least two characters.
void elem(std::string_view symbol, std::int32_t& result);

}  // namespace gridmorph
