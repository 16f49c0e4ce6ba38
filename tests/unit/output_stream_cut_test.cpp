// Standard output once the plot file is found cut: the lines before the
// value lines, read from no grid, still go out; no value text does.
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/grid_storage.hpp"
#include "run_program.hpp"
#include "stream/output_stream.hpp"

namespace {

constexpr std::uint64_t OFFSET = 44;
constexpr std::uint64_t BYTES = 4 * 1000;

TEST(OutputStreamDeathTest, TheLinesBeforeTheValueLinesGoOutWhenTheFileIsFoundCutBeforeTheirWrite) {
  // Forked as it stands, so that the child writes where this test reads
  // (no thread runs here).
  GTEST_FLAG_SET(death_test_style, "fast");
  const struct {
    const char* hazard;
    bool value_lines_begun;
    std::string out;
  } cases[] = {
      {"cut before the value lines begin: the header alone goes out", false, "header\n"},
      {"cut after the first value text is formed: the header goes out, the values do not", true, "header\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    e2e::TempDir dir;
    dir.write("in.plt", std::string(OFFSET + BYTES, '\x01'));
    const std::string plot = (dir / "in.plt").string();
    const std::string out = (dir / "out").string();
    EXPECT_EXIT(
        {
          const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0) std::_Exit(3);
          gridmorph::out_write("header\n");
          const int fd = ::open(plot.c_str(), O_RDONLY | O_CLOEXEC);
          const gridmorph::GridStorage grid = gridmorph::map_grid(fd, OFFSET, BYTES, plot);
          if (grid.values() == nullptr) std::_Exit(4);
          if (c.value_lines_begun) {
            gridmorph::out_begin_value_lines();
            gridmorph::out_write(" 0.10000E+01\n");
          }
          if (::truncate(plot.c_str(), static_cast<off_t>(OFFSET)) != 0) std::_Exit(5);
          if (!c.value_lines_begun) {
            gridmorph::out_begin_value_lines();
            gridmorph::out_write(" 0.00000E+00\n");
          }
          gridmorph::out_write_out();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(39), "error during read");
    EXPECT_EQ(dir.read("out"), c.out);
  }
}

}  // namespace
