/*
 * Starts the program with different argument lists and compares its standard output, standard
 * error and exit status with exact texts. A table runs each case in a new, empty directory and
 * checks that the directory is still empty afterwards. Two further tests need a setup of their
 * own: a first name that really exists, and a standard output that takes nothing.
 */
#include <gtest/gtest.h>

#include "expected_text.hpp"
#include "plot_file.hpp"
#include "run_program.hpp"

namespace {

using namespace e2e;

TEST(CommandLine, ArgumentsEndToEnd) {
  const std::string long_name(1100, 'L');
  // 1024 of the 1100 letters are kept. The expected message breaks them into lines of 79: twelve
  // full lines make 948, and substr(948, 79) stops at the string's end with the last 76.
  const std::string cut_name(1024, 'L');
  const struct {
    const char* hazard;
    std::vector<std::string> arguments;
    std::string out;
    int status;
  } cases[] = {
      {"no argument", {}, not_found(""), 1},
      {"-h", {"-h"}, HELP_TEXT, 0},
      {"-h after a file name", {"data.plt", "-h"}, HELP_TEXT, 0},
      {"-h after -vec", {"-vec", "-h", "x"}, HELP_TEXT, 0},
      {"-help", {"-help"}, HELP_TEXT, 0},
      {"-hvec", {"-hvec"}, HELP_TEXT, 0},
      {"-H is a file name", {"-H"}, not_found("-H"), 1},
      {"-vec alone is ignored", {"-vec"}, not_found(""), 1},
      {"name containing -vec is ignored", {"my-vec.plt"}, not_found(""), 1},
      {"the second of two names is used", {"first.plt", "second.plt"}, not_found("second.plt"), 1},
      {"empty argument after a name", {"data.plt", ""}, not_found(""), 1},
      {"blank argument", {"   "}, not_found(""), 1},
      {"blanks around a name are trimmed", {"  data.plt  "}, not_found("data.plt"), 1},
      {"argument over 1024 characters is cut",
       {long_name},
       " Sorry, file name \n " + cut_name.substr(0, 79) + "\n " + cut_name.substr(79, 79) + "\n " +
           cut_name.substr(158, 79) + "\n " + cut_name.substr(237, 79) + "\n " + cut_name.substr(316, 79) + "\n " +
           cut_name.substr(395, 79) + "\n " + cut_name.substr(474, 79) + "\n " + cut_name.substr(553, 79) + "\n " +
           cut_name.substr(632, 79) + "\n " + cut_name.substr(711, 79) + "\n " + cut_name.substr(790, 79) + "\n " +
           cut_name.substr(869, 79) + "\n " + cut_name.substr(948, 79) + "\n  not found. Please check file name and retry.\n",
       1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Outcome outcome = run_gridmorph(dir, c.arguments);
    EXPECT_EQ(outcome.out, c.out) << c.hazard;
    EXPECT_EQ(outcome.err, "") << c.hazard;
    EXPECT_EQ(outcome.status, c.status) << c.hazard;
    // Neither the help nor a failed open creates any file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.hazard;
  }
}

TEST(CommandLine, FirstOfTwoNamesIsNeverOpened) {
  TempDir dir;
  // With both input files present, opening the first name would give a conversion and status 0, so
  // the not-found text shows that the later name replaced it.
  dir.write("first.plt", plot_bytes(worked_example_plot()));
  dir.write("coord", HYDROGEN_COORD);
  const Outcome outcome = run_gridmorph(dir, {"first.plt", "missing.plt"});
  EXPECT_EQ(outcome.out, not_found("missing.plt"));
  EXPECT_EQ(outcome.status, 1);
}

TEST(CommandLine, RefusedWriteOfTheHelpIsAnError) {
  TempDir dir;
  RunOptions options;
  // This device refuses every write as if the disk were full, so 38 takes the place of the 0 that
  // -h gives otherwise.
  options.stdout_path = "/dev/full";
  const Outcome outcome = run_gridmorph(dir, {"-h"}, options);
  EXPECT_EQ(outcome.err, WRITE_ERROR);
  EXPECT_EQ(outcome.status, 38);
}

}  // namespace
