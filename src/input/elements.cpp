/*
 * Turns a two-character symbol into its number by a linear search of a fixed table, where the
 * position carries the number. Reordering or removing an entry would therefore renumber all those
 * after it.
 */
#include "input/elements.hpp"

namespace gridmorph {

// Position 99 holds "xx" and 102 "cb" rather than the symbols of einsteinium
// and nobelium, and 103 to 107 are "xx": those elements have no entry.
const std::array<std::array<char, 2>, ELEMENT_COUNT> ELEMNT = {{
    {'h', ' '}, {'h', 'e'}, {'l', 'i'}, {'b', 'e'}, {'b', ' '}, {'c', ' '}, {'n', ' '}, {'o', ' '}, {'f', ' '}, {'n', 'e'},
    {'n', 'a'}, {'m', 'g'}, {'a', 'l'}, {'s', 'i'}, {'p', ' '}, {'s', ' '}, {'c', 'l'}, {'a', 'r'}, {'k', ' '}, {'c', 'a'},
    {'s', 'c'}, {'t', 'i'}, {'v', ' '}, {'c', 'r'}, {'m', 'n'}, {'f', 'e'}, {'c', 'o'}, {'n', 'i'}, {'c', 'u'}, {'z', 'n'},
    {'g', 'a'}, {'g', 'e'}, {'a', 's'}, {'s', 'e'}, {'b', 'r'}, {'k', 'r'}, {'r', 'b'}, {'s', 'r'}, {'y', ' '}, {'z', 'r'},
    {'n', 'b'}, {'m', 'o'}, {'t', 'c'}, {'r', 'u'}, {'r', 'h'}, {'p', 'd'}, {'a', 'g'}, {'c', 'd'}, {'i', 'n'}, {'s', 'n'},
    {'s', 'b'}, {'t', 'e'}, {'i', ' '}, {'x', 'e'}, {'c', 's'}, {'b', 'a'}, {'l', 'a'}, {'c', 'e'}, {'p', 'r'}, {'n', 'd'},
    {'p', 'm'}, {'s', 'm'}, {'e', 'u'}, {'g', 'd'}, {'t', 'b'}, {'d', 'y'}, {'h', 'o'}, {'e', 'r'}, {'t', 'm'}, {'y', 'b'},
    {'l', 'u'}, {'h', 'f'}, {'t', 'a'}, {'w', ' '}, {'r', 'e'}, {'o', 's'}, {'i', 'r'}, {'p', 't'}, {'a', 'u'}, {'h', 'g'},
    {'t', 'l'}, {'p', 'b'}, {'b', 'i'}, {'p', 'o'}, {'a', 't'}, {'r', 'n'}, {'f', 'r'}, {'r', 'a'}, {'a', 'c'}, {'t', 'h'},
    {'p', 'a'}, {'u', ' '}, {'n', 'p'}, {'p', 'u'}, {'a', 'm'}, {'c', 'm'}, {'b', 'k'}, {'c', 'f'}, {'x', 'x'}, {'f', 'm'},
    {'m', 'd'}, {'c', 'b'}, {'x', 'x'}, {'x', 'x'}, {'x', 'x'}, {'x', 'x'}, {'x', 'x'},
}};

// Both characters have to match, so a one-letter symbol needs its blank: "c " gives 6, while "c1"
// and "C " give 0. Characters from the third on are ignored, so "cl1" gives 17 like "cl".
void elem(std::string_view symbol, std::int32_t& result) {
  // Set before the search, so that a symbol without an entry overwrites what the caller's variable
  // held.
  result = 0;
  for (std::size_t p = 0; p < ELEMENT_COUNT; ++p) {
    if (ELEMNT[p][0] == symbol[0] && ELEMNT[p][1] == symbol[1]) {
      // Positions count from 0: "h " is found at p = 0 and gives 1. The repeated "xx" always stops
      // at p = 98 and gives 99.
      result = static_cast<std::int32_t>(p + 1);
      return;
    }
  }
}

}  // namespace gridmorph
