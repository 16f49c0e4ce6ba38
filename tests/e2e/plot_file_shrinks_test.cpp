// The plot file shrinking under a run, however little and wherever the new
// end falls.  A cut inside the file's last memory page faults nowhere: the
// mapping reads zeros there.  Every such run must end with the fatal read
// error 39, after exactly the text written before the cut (nothing formed
// since goes out: it may hold those zeros), on one processor and on two,
// whether the grid is mapped or read into memory, and while the helper
// writes the text behind the formatting; a cut grown back at once (zeros)
// is a cut too.  The file is cut by the fault injection at the write by
// which 1.5 MiB of output exist, or just before the grid's read into memory.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "fault_runs.hpp"
#include "stream/aligned_writes.hpp"

namespace {

using namespace e2e;

class PlotFileShrinks : public HelperThreadRuns {};

constexpr long long CUT_AFTER_OUTPUT = 3 << 19;  // bytes
constexpr long long PAGE = 4096;

enum class Grid { MAPPED, LARGE };
enum class Stored { MAPPED, READ };
enum class Destination { FILE, PIPE };

// A grid of varied values, none of them zero, as in.plt beside a coord
// file: 80^3 (about 6.7 MB of text) or 128^3 (about 28 MB, enough for eight
// threads).
std::string write_varied_grid(const TempDir& dir, Grid grid) {
  Plot plot;
  plot.nx = plot.ny = plot.nz = grid == Grid::MAPPED ? 80 : 128;
  const int values = plot.nx * plot.ny * plot.nz;
  for (int v = 0; v < values; ++v) plot.values.push_back(1.25f + static_cast<float>(v % 997) * 0.5f);
  const std::string bytes = plot_bytes(plot);
  dir.write("in.plt", bytes);
  dir.write("coord", HYDROGEN_COORD);
  // Written an hour ago, as a plot file usually was: a cut during the run
  // then gets a modification time of its own however coarse the clock.
  std::filesystem::last_write_time(dir / "in.plt",
                                   std::filesystem::last_write_time(dir / "in.plt") - std::chrono::hours(1));
  return bytes;
}

// Standard output to the file `out` or through a pipe into it; the status
// and standard error in `status` and `err`.
std::string script_to(Destination destination) {
  return destination == Destination::FILE
             ? "\"$GRIDMORPH\" in.plt > out 2> err; echo $? > status"
             : "(\"$GRIDMORPH\" in.plt 2> err; echo $? > status) | cat > out";
}

// Where the cube's text reaches the grid values: after its first 7 lines
// (the title, the header and the one atom).
std::size_t header_size(const std::string& text) {
  std::size_t at = 0;
  for (int line = 0; line < 7; ++line) at = text.find('\n', at) + 1;
  return at;
}

TEST_P(PlotFileShrinks, EndsWith39AfterTheTextWrittenBeforeTheCut) {
  const struct {
    const char* hazard;
    Grid grid;
    Stored stored;
    Destination destination;
    long long (*new_length)(long long length);
    bool regrown = false;  // grown back to its length (zeros) at once
  } cases[] = {
      {"cut by 20 bytes, within the last memory page (reads as zeros)", Grid::MAPPED, Stored::MAPPED,
       Destination::FILE, [](long long length) { return length - 20; }},
      {"cut by 1 byte mid-run (a fragment of the last record left)", Grid::MAPPED, Stored::MAPPED,
       Destination::FILE, [](long long length) { return length - 1; }},
      {"cut by 2 bytes mid-run", Grid::MAPPED, Stored::MAPPED, Destination::FILE,
       [](long long length) { return length - 2; }},
      {"cut by 3 bytes mid-run", Grid::MAPPED, Stored::MAPPED, Destination::FILE,
       [](long long length) { return length - 3; }},
      {"cut exactly to the page boundary below the end", Grid::MAPPED, Stored::MAPPED, Destination::FILE,
       [](long long length) { return (length - 1) / PAGE * PAGE; }},
      {"cut across pages, the new end inside a page", Grid::MAPPED, Stored::MAPPED, Destination::FILE,
       [](long long length) { return length - 3 * PAGE - 100; }},
      {"cut to the header alone", Grid::MAPPED, Stored::MAPPED, Destination::PIPE,
       [](long long) { return 44LL; }},
      {"cut by 20 bytes and grown back at once (zeros): still a cut", Grid::MAPPED, Stored::MAPPED,
       Destination::FILE, [](long long length) { return length - 20; }, true},
      {"cut to the header and grown back at once (all zeros)", Grid::MAPPED, Stored::MAPPED, Destination::FILE,
       [](long long) { return 44LL; }, true},
      {"formed on every processor, to a file, cut by 20 bytes", Grid::LARGE, Stored::MAPPED, Destination::FILE,
       [](long long length) { return length - 20; }},
      {"formed on every processor, to a pipe, cut by 20 bytes", Grid::LARGE, Stored::MAPPED, Destination::PIPE,
       [](long long length) { return length - 20; }},
      {"formed on every processor, to a pipe, cut by 2 bytes", Grid::LARGE, Stored::MAPPED, Destination::PIPE,
       [](long long length) { return length - 2; }},
      {"formed on every processor, to a file, cut across pages", Grid::LARGE, Stored::MAPPED, Destination::FILE,
       [](long long length) { return length - 5 * PAGE - 7; }},
      {"read into memory (the file cannot be mapped), cut by 20 bytes as it is read", Grid::MAPPED, Stored::READ,
       Destination::FILE, [](long long length) { return length - 20; }},
      {"read into memory, cut by 2 bytes as it is read (a fragment, but of a file that was whole)", Grid::MAPPED,
       Stored::READ, Destination::FILE, [](long long length) { return length - 2; }},
  };
  std::string whole[2];  // the uncut text of each grid, as these processors write it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    const auto length = static_cast<long long>(write_varied_grid(dir, c.grid).size());
    std::string& expected_whole = whole[static_cast<int>(c.grid)];
    if (expected_whole.empty()) {
      RunOptions uncut;
      uncut.processors = processors_;
      ASSERT_EQ(run_shell(dir, script_to(Destination::FILE), uncut).status, 0);
      ASSERT_EQ(dir.read("status"), "0\n");
      expected_whole = dir.read("out");
    }
    const std::string target = (dir / "in.plt").string() + ":" + std::to_string(c.new_length(length));
    RunOptions options =
        c.stored == Stored::MAPPED
            ? recording(dir, {{"GRIDMORPH_TRUNCATE_ON_WRITE", target},
                              {"GRIDMORPH_TRUNCATE_AFTER_OUTPUT", std::to_string(CUT_AFTER_OUTPUT)},
                              {"GRIDMORPH_RECORD_HELPER_WRITES", "1"}})
            : recording(dir, {{"GRIDMORPH_FAIL_FILE_MMAP", "1"}, {"GRIDMORPH_TRUNCATE_ON_BLOCK_READ", target}});
    if (c.regrown) options.environment["GRIDMORPH_REGROW_AT_ONCE"] = "1";
    ASSERT_EQ(run_shell(dir, script_to(c.destination), options).status, 0);
    EXPECT_EQ(dir.read("status"), "39\n");
    EXPECT_EQ(dir.read("err"), diagnostic(39, "error during read", 11, (dir / "in.plt").string()));
    // Mapped: the writes up to and including the one at which the file was
    // cut (their text formed before it); read: the text before the grid.
    const ThreadRecord record = read_thread_record(dir);
    const long long written = c.stored == Stored::MAPPED ? record.cut_after
                                                        : static_cast<long long>(header_size(expected_whole));
    ASSERT_GE(written, c.stored == Stored::MAPPED ? CUT_AFTER_OUTPUT : 1) << "the file was not cut where asked";
    ASSERT_LT(written, static_cast<long long>(expected_whole.size()));
    const std::string out = dir.read("out");
    if (c.stored == Stored::MAPPED && c.destination == Destination::FILE) {
      // To a file the writes end at aligned offsets; the tail of the last
      // piece written, held back past its last one and formed before the
      // cut, follows them, so that the text ends in whole lines.
      EXPECT_GE(out.size(), static_cast<std::size_t>(written)) << "text written before the cut lost";
      EXPECT_LT(out.size(), static_cast<std::size_t>(written) + gridmorph::WRITE_ALIGNMENT)
          << "more than the held-back tail after the cut";
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.back(), '\n') << "the text ends mid-line";
    } else {
      EXPECT_EQ(out.size(), static_cast<std::size_t>(written)) << "not the text written before the cut";
    }
    EXPECT_TRUE(expected_whole.starts_with(out)) << "other bytes than the uncut text's beginning";
    EXPECT_EQ(record.helper_writes, 0) << "a write off the main thread, the one writer";
  }
}

// What must stay as it is: a file short by a fragment before the run is
// read as it always was, and a grid read into memory is the run's own copy.
TEST_P(PlotFileShrinks, WhatIsNoCutConvertsAsBefore) {
  TempDir dir;
  const std::string bytes = write_varied_grid(dir, Grid::MAPPED);
  RunOptions plain;
  plain.processors = processors_;
  ASSERT_EQ(run_shell(dir, script_to(Destination::FILE), plain).status, 0);
  const std::string whole = dir.read("out");
  // Short by 2 bytes: the last value keeps its two low bytes, the others zero.
  const std::string fragment_bytes = bytes.substr(0, bytes.size() - 2);
  const struct {
    const char* hazard;
    std::string plot;
    std::map<std::string, std::string> faults;
    bool whole_text;  // else the text up to its last value, which differs
  } cases[] = {
      {"a file short by 2 bytes before the run: the last value zero-filled", fragment_bytes, {}, false},
      {"a grid read into memory, its file cut once it is read", bytes,
       {{"GRIDMORPH_FAIL_FILE_MMAP", "1"},
        {"GRIDMORPH_TRUNCATE_ON_WRITE", (dir / "in.plt").string() + ":44"},
        {"GRIDMORPH_TRUNCATE_AFTER_OUTPUT", std::to_string(CUT_AFTER_OUTPUT)}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    dir.write("in.plt", c.plot);
    ASSERT_EQ(run_shell(dir, script_to(Destination::FILE), recording(dir, c.faults)).status, 0);
    EXPECT_EQ(dir.read("status"), "0\n");
    EXPECT_EQ(dir.read("err"), "");
    const std::string out = dir.read("out");
    if (c.whole_text) {
      EXPECT_TRUE(out == whole) << "other bytes than the uncut file's";
    } else {
      const std::size_t last_line = whole.rfind('\n', whole.size() - 2) + 1;
      ASSERT_EQ(out.size(), whole.size());
      EXPECT_TRUE(out.compare(0, last_line, whole, 0, last_line) == 0) << "other lines than the last differ";
      EXPECT_NE(out.substr(last_line), whole.substr(last_line)) << "the last value is not the fragment's";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, PlotFileShrinks, GRIDMORPH_PROCESSOR_COUNTS, processors_name);

}  // namespace
