/*
 * Exercises free_form_read, which takes three coordinates and a token from one line, with a table
 * of accepted lines and one of rejected lines. The helper read gives every target a known value
 * beforehand, so a field that was assigned can be told from one that a null value or a slash left
 * alone. Accepted rows compare values, signs and token; rejected rows compare only the error code.
 * The last test reads under the run's own floating-point settings.
 */
#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "base/fp_environment.hpp"
#include "input/free_form.hpp"

namespace {

constexpr double KEEP = 42.0;  // what a coordinate held before the read

struct Read {
  int error;
  std::array<double, 3> xyz;
  std::string token;  // ELEMCHAR without its padding blanks
};

// The default "p" is the token expected wherever a slash ends the reading early.
Read read(std::string_view line, std::string previous_token = "p") {
  std::array<double, 3> xyz = {KEEP, KEEP, KEEP};
  std::array<char, gridmorph::ELEMCHAR_LENGTH> elemchar;
  // The buffer has a fixed length and is padded with blanks, so previous_token may not be longer
  // than ELEMCHAR_LENGTH.
  elemchar.fill(' ');
  std::copy(previous_token.begin(), previous_token.end(), elemchar.begin());
  const int error = gridmorph::free_form_read(line, xyz, elemchar);
  std::string token(elemchar.data(), elemchar.size());
  // For an all-blank buffer the search returns npos, and npos + 1 wraps to 0, so the whole text is
  // erased and the token is empty.
  token.erase(token.find_last_not_of(' ') + 1);
  return {error, xyz, token};
}

TEST(FreeFormRead, AcceptedLines) {
  // Repeat counts run on from the coordinates into the token: in "1 2 2*5" the 5 serves as z and
  // as the token "5", and "9*1" fills all four fields and drops the rest.
  const struct {
    const char* hazard;
    // Strings, not views, because the column 80 row is built at run time: 76 characters starting
    // with "1 2 3", then letters from column 77, of which "abcd" reach column 80.
    std::string line;
    std::array<double, 3> xyz;
    std::string token;
  } cases[] = {
      {"plain blanks", "1.0 2.0 3.0 c", {1, 2, 3}, "c"},
      {"integer and trailing point", "1 1. .5 h", {1, 1, 0.5}, "h"},
      {"exponent with sign", "-2.5E-1 +7 3.0d0 o", {-0.25, 7, 3}, "o"},
      {"Q exponent in lower case", "3.0q0 1e1 2D-1 n", {3, 10, 0.2}, "n"},
      {"commas without blanks", "1,2,3,c", {1, 2, 3}, "c"},
      {"comma with blanks and tabs around it", "1 ,\t2\t, 3 ,c", {1, 2, 3}, "c"},
      {"tabs as separators", "\t1\t2\t3\tcl", {1, 2, 3}, "cl"},
      {"repeat count for the coordinates", "3*0.0 h", {0, 0, 0}, "h"},
      {"repeat count spanning a coordinate and the token", "1 2 2*5", {1, 2, 5}, "5"},
      {"repeat larger than what is left", "9*1", {1, 1, 1}, "1"},
      {"slash after three numbers keeps the token", "1 2 3 /", {1, 2, 3}, "p"},
      {"slash right after a number", "1 2 3/ c", {1, 2, 3}, "p"},
      {"slash first keeps everything", "/ 1 2 3 c", {KEEP, KEEP, KEEP}, "p"},
      {"leading comma is a null value", ",1,2,c", {KEEP, 1, 2}, "c"},
      {"two commas make a null value", "1,,2,c", {1, KEEP, 2}, "c"},
      {"comma blank comma makes a null value", "1, ,2,c", {1, KEEP, 2}, "c"},
      {"r* alone gives null values", "2* 3 c", {KEEP, KEEP, 3}, "c"},
      {"r* followed by a comma", "2*,3,c", {KEEP, KEEP, 3}, "c"},
      {"r* then slash", "1 2*/", {1, KEEP, KEEP}, "p"},
      {"quoted token with inner blanks", "0 0 0 '  o'", {0, 0, 0}, "  o"},
      {"quoted token with comma and slash inside", "0 0 0 \"a,b/c\"", {0, 0, 0}, "a,b/c"},
      {"doubled quote mark stands for one", "0 0 0 'o''h'", {0, 0, 0}, "o'h"},
      {"empty quoted token", "0 0 0 ''", {0, 0, 0}, ""},
      {"plain token up to a comma", "0 0 0 c,x", {0, 0, 0}, "c"},
      {"semicolon is an ordinary character", "0 0 0 c;1", {0, 0, 0}, "c;1"},
      {"token over 20 characters is cut", "0 0 0 abcdefghijklmnopqrstuvwxyz", {0, 0, 0}, "abcdefghijklmnopqrst"},
      {"extra fields after the token are ignored", "1 2 3 c f junk 1.2.3", {1, 2, 3}, "c"},
      {"token cut at column 80", std::string(76, ' ').replace(0, 5, "1 2 3") + "abcdefg", {1, 2, 3}, "abcd"},
      {"negative zero", "-0.0 0 0 c", {-0.0, 0, 0}, "c"},
      {"subnormal coordinate", "1e-310 0 0 c", {1e-310, 0, 0}, "c"},
      {"underflow to zero keeps the sign", "-1e-999 0 0 c", {-0.0, 0, 0}, "c"},
      {"many digits round correctly", "0.1000000000000000055511151231257827021181583404541015625 0 0 c",
       {0.1, 0, 0}, "c"},
  };
  for (const auto& c : cases) {
    const Read r = read(c.line);
    EXPECT_EQ(r.error, 0) << c.hazard;
    for (std::size_t i = 0; i < 3; ++i) {
      // Exact equality is meant: a decimal text must give the very double that the compiler makes
      // of the expected value.
      EXPECT_EQ(r.xyz[i], c.xyz[i]) << c.hazard << " coordinate " << i;
      // -0.0 == 0.0 holds, so only the sign bit can show that "-0.0" and the underflowing
      // "-1e-999" kept their minus.
      EXPECT_EQ(std::signbit(r.xyz[i]), std::signbit(c.xyz[i])) << c.hazard << " coordinate " << i;
    }
    EXPECT_EQ(r.token, c.token) << c.hazard;
  }
}

TEST(FreeFormRead, RejectedLines) {
  // In these rows 24 stands for a line that runs out before the token, 59 and 64 for a field that
  // cannot be read. The border between the last two is narrow: "1e+" gives 59, but "1e" gives 64.
  const struct {
    const char* hazard;
    // In the column 80 row the text before "c" is exactly 80 characters long, so the token sits in
    // column 81 and counts as missing.
    std::string line;
    int error;
  } cases[] = {
      {"blank line", "", 24},
      {"three numbers", "1 2 3", 24},
      {"trailing comma, token missing", "1,2,3,", 24},
      {"token starts after column 80", std::string(80, ' ').replace(0, 5, "1 2 3") + "c", 24},
      {"letter in a number", "1 2a 3 c", 59},
      {"number beginning with a letter", "x 2 3 c", 59},
      {"second decimal point", "1.2.3 2 3 c", 59},
      {"two signs in a row", "+-1 2 3 c", 59},
      {"sign without digits after it", "1e+ 2 3 c", 59},
      {"lone point", ". 2 3 c", 59},
      {"exponent letter without a digit before it", ".e5 2 3 c", 59},
      {"second exponent letter", "1e5e 2 3 c", 59},
      {"infinity word", "inf 2 3 c", 59},
      {"not-a-number word", "nan 2 3 c", 59},
      {"unclosed quote", "1 2 3 'c", 59},
      {"quote closed only by a doubled mark", "1 2 3 'c''", 59},
      {"zero repeat count", "0*1 2 3 c", 59},
      {"comment indented by a blank", "# comment", 59},
      {"terminator indented by a tab", "\t$end", 59},
      {"exponent letter without digits after it", "1e 2 3 c", 64},
      {"point inside the exponent", "1e5.0 2 3 c", 64},
      {"sign inside the digits", "5-3 2 3 c", 64},
      {"beyond the double range", "1e999 2 3 c", 64},
  };
  // What a rejected line leaves in the coordinates and the token is not checked.
  for (const auto& c : cases) EXPECT_EQ(read(c.line).error, c.error) << c.hazard;
}

TEST(FreeFormRead, SubnormalsSurviveTheRunArithmetic) {
  // Reading is exact whatever the run's arithmetic: subnormal coordinates keep their value.
  std::fenv_t saved;
  // The floating-point environment belongs to the whole thread, so it is saved here and put back
  // right after the read; otherwise the run's settings would reach the checks below and later
  // tests.
  std::fegetenv(&saved);
  gridmorph::set_run_arithmetic();
  const Read r = read("1e-310 -4.9e-324 0 c");
  std::fesetenv(&saved);
  EXPECT_EQ(r.error, 0);
  // Comparing bit patterns as integers keeps floating-point rules out of the check.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(r.xyz[0]), std::bit_cast<std::uint64_t>(1e-310));
  // -4.9e-324 is the smallest subnormal, the sign bit and the lowest bit alone, so any loss would
  // turn it into zero.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(r.xyz[1]), std::bit_cast<std::uint64_t>(-4.9e-324));
}

}  // namespace
