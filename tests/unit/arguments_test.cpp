/*
 * Checks the command-line scan against a table of argument lists, each with the help flag and file
 * name it must give. The hazard text is printed with a failure, to tell which row broke.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/arguments.hpp"

namespace {

gridmorph::ArgumentScan scan(std::vector<std::string_view> arguments) { return gridmorph::scan_arguments(arguments); }

TEST(ArgumentScan, Rules) {
  // 1028 characters: cutting at 1024 removes exactly the "-vec", and what is left counts as an
  // ordinary name.
  const std::string long_name = std::string(1024, 'x') + "-vec";
  const struct {
    const char* hazard;
    // These are views, so long_name has to outlive the table.
    std::vector<std::string_view> arguments;
    bool help;
    std::string filename;
  } cases[] = {
      {"no argument leaves the name blank", {}, false, ""},
      {"-h alone", {"-h"}, true, ""},
      {"-h after a file name", {"a.plt", "-h"}, true, ""},
      {"-h after -vec", {"-vec", "-h"}, true, ""},
      {"-help is help", {"-help"}, true, ""},
      {"-hvec is help, tested before -vec", {"-hvec"}, true, ""},
      {"-H is a file name", {"-H"}, false, "-H"},
      {"-vec alone is ignored", {"-vec"}, false, ""},
      {"-vector is ignored", {"-vector"}, false, ""},
      {"a name containing -vec is ignored", {"a.plt", "my-vec.plt"}, false, "a.plt"},
      {"the last name wins", {"first.plt", "second.plt"}, false, "second.plt"},
      {"an empty argument blanks the name again", {"a.plt", ""}, false, ""},
      {"trailing blanks go, leading blanks stay", {"  a.plt  "}, false, "  a.plt"},
      {"a lone dash is a name", {"-"}, false, "-"},
      {"-vec beyond column 1024 is cut off and unseen", {long_name}, false, std::string(1024, 'x')},
  };
  for (const auto& c : cases) {
    const gridmorph::ArgumentScan result = scan(c.arguments);
    EXPECT_EQ(result.help, c.help) << c.hazard;
    // The blank file name in the help rows is a filler: the name is compared only when no help was
    // asked for.
    if (!c.help) {
      EXPECT_EQ(result.FILENAME, c.filename) << c.hazard;
    }
  }
}

}  // namespace
