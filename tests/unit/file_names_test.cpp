/*
 * Pins the text rules for file names: trimming, expanding a leading "~/" and completing a relative
 * name.
 */
#include <gtest/gtest.h>

#include "input/file_names.hpp"

namespace {

TEST(FileNames, TrimExpandAndFullPath) {
  EXPECT_EQ(gridmorph::trim_blanks("  a b  "), "a b");
  EXPECT_EQ(gridmorph::trim_blanks("   "), "");
  EXPECT_EQ(gridmorph::trim_blanks("\ta "), "\ta");  // only blanks are trimmed
  EXPECT_EQ(gridmorph::expand_home("~/x.plt", "/home/me"), "/home/me/x.plt");
  // Without a home directory only the ~ disappears, and the slash stays.
  EXPECT_EQ(gridmorph::expand_home("~/x.plt", nullptr), "/x.plt");
  EXPECT_EQ(gridmorph::expand_home("~x.plt", "/home/me"), "~x.plt");
  EXPECT_EQ(gridmorph::expand_home("a/~/x", "/home/me"), "a/~/x");
  EXPECT_EQ(gridmorph::full_path_name("x.plt", "/work"), "/work/x.plt");
  EXPECT_EQ(gridmorph::full_path_name("/abs/x.plt", "/work"), "/abs/x.plt");
  // Directory, slash and name are simply joined, hence the double slash.
  EXPECT_EQ(gridmorph::full_path_name("x.plt", "/"), "//x.plt");
}

}  // namespace
