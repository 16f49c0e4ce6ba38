/*
 * Checks the lookup of an element's number by its two-character symbol, with chosen symbols first
 * and then the form of the table itself. Symbols that the table lacks, or holds under an unusual
 * name, are pinned as they are.
 */
#include <gtest/gtest.h>

#include "input/elements.hpp"

namespace {

std::int32_t lookup(std::string_view symbol) {
  std::int32_t result = -7;  // a lookup that finds nothing must still clear it
  gridmorph::elem(symbol, result);
  return result;
}

TEST(Elements, Lookup) {
  // One-letter symbols need their blank: "c " gives 6, whereas "carbon" is read as "ca" and gives
  // 20. A row with 0 expects no match.
  const struct {
    const char* hazard;
    std::string_view symbol;
    std::int32_t number;
  } cases[] = {
      {"one-letter symbol with its blank", "c ", 6},
      {"two letters", "cl", 17},
      {"helium", "he", 2},
      {"hydrogen", "h ", 1},
      {"capital letters never match", "C ", 0},
      {"capital first letter", "Cl", 0},
      {"letter and digit", "c1", 0},
      {"two blanks", "  ", 0},
      {"first xx wins", "xx", 99},
      {"cb instead of nobelium", "cb", 102},
      {"mendelevium", "md", 101},
      {"fermium", "fm", 100},
      {"no entry for einsteinium", "es", 0},
      {"no entry for nobelium", "no", 0},
      {"only the first two characters count", "carbon", 20},
      {"uranium", "u ", 92},
      {"NUL characters", std::string_view("\0\0", 2), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.symbol), c.number) << c.hazard;
}

TEST(Elements, TableShape) {
  // Every entry is two lowercase letters or a letter and a blank.
  for (const auto& entry : gridmorph::ELEMNT) {
    EXPECT_TRUE(entry[0] >= 'a' && entry[0] <= 'z');
    EXPECT_TRUE((entry[1] >= 'a' && entry[1] <= 'z') || entry[1] == ' ');
  }
  // Well-formed entries could still carry wrong numbers, so two symbols are looked up as well.
  EXPECT_EQ(lookup("au"), 79);
  EXPECT_EQ(lookup("cf"), 98);
}

}  // namespace
