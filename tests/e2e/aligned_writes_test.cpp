// The value lines written by several threads to a regular file go out in
// writes that begin and end at aligned file offsets, wherever the text
// begins in the file; other outputs take each piece as it comes; a write
// the system cuts short goes on from where it stopped, partway through a
// piece or a gathered write.  The fault injection records every write to
// standard output, or cuts every one short.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_runs.hpp"
#include "stream/aligned_writes.hpp"

namespace {

using namespace e2e;

constexpr std::uint64_t ALIGNMENT = gridmorph::WRITE_ALIGNMENT;

struct Write {
  bool gathered;
  std::uint64_t size;
};

std::vector<Write> read_writes(const TempDir& dir) {
  std::vector<Write> writes;
  std::istringstream lines(dir.read("thread-record"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind;
    Write w{};
    fields >> kind >> w.size;
    if (kind == "write" || kind == "writev") writes.push_back({kind == "writev", w.size});
  }
  return writes;
}

// Runs where helpers form the pieces: two processors or eight.
class AlignedWrites : public HelperThreadRuns {};

TEST_P(AlignedWrites, EveryWriteOfAFileEndsAtAnAlignedOffsetButTheHeadersAndTheLast) {
  const struct {
    const char* hazard;
    std::string before;  // in the file before the run, which appends to it
  } cases[] = {
      {"a new file: the text begins at offset 0", ""},
      {"appended after 3 bytes: the file's offsets, not the text's, are aligned", "abc"},
      {"appended after 3 MiB and 5 bytes", std::string(std::size_t{3} << 20 | 5, 'q')},
  };
  TempDir grid;
  write_grid_for_eight(grid);
  const std::string cube = text_written_alone(grid);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    write_grid_for_eight(dir);
    if (!c.before.empty()) dir.write("out", c.before);
    ASSERT_EQ(run_shell(dir, "exec \"$GRIDMORPH\" in.plt >> out", recording(dir, {{"GRIDMORPH_RECORD_WRITES", "1"}}))
                  .status,
              0);
    const std::string out = dir.read("out");
    EXPECT_TRUE(out == c.before + cube) << "other bytes than before";
    const std::vector<Write> writes = read_writes(dir);
    ASSERT_GE(writes.size(), 3U);
    // The header's write from the buffer, then the value lines'.
    std::uint64_t offset = c.before.size() + writes[0].size;
    int gathered = 0, off_alignment = 0;
    for (std::size_t n = 1; n < writes.size(); ++n) {
      offset += writes[n].size;
      gathered += writes[n].gathered ? 1 : 0;
      if (n + 1 < writes.size() && offset % ALIGNMENT != 0) ++off_alignment;
    }
    EXPECT_EQ(offset, out.size()) << "the writes do not add up to the file";
    EXPECT_EQ(off_alignment, 0) << "writes before the last ending off an aligned offset";
    EXPECT_GT(gathered, 0) << "no tail held back and written with the next piece";
  }
}

TEST_P(AlignedWrites, APipeTakesEachPieceAsItComes) {
  TempDir dir;
  write_grid_for_eight(dir);
  const std::string cube = text_written_alone(dir);
  ASSERT_EQ(run_shell(dir, "\"$GRIDMORPH\" in.plt | env -u LD_PRELOAD cat > out",
                      recording(dir, {{"GRIDMORPH_RECORD_WRITES", "1"}}))
                .status,
            0);
  EXPECT_TRUE(dir.read("out") == cube) << "other bytes than before";
  const std::vector<Write> writes = read_writes(dir);
  ASSERT_GE(writes.size(), 3U);
  int gathered = 0;
  for (const Write& w : writes) gathered += w.gathered ? 1 : 0;
  EXPECT_EQ(gathered, 0) << "gathered writes to a pipe";
}

// However short the system cuts each write, the rest goes out after it:
// the cube as ever, to a file (gathered writes) and to a pipe (a write per
// piece).
TEST_P(AlignedWrites, WritesCutShortGoOnFromWhereTheyStopped) {
  TempDir grid;
  write_grid_for_eight(grid);
  const std::string cube = text_written_alone(grid);
  const struct {
    const char* hazard;
    const char* most;  // bytes a write takes
    const char* script;
  } cases[] = {
      {"to a file, a few lines a write: cut within every piece", "4099", "exec \"$GRIDMORPH\" in.plt > out"},
      {"to a file, one byte short of the alignment: cut within gathered writes, off every boundary", "131071",
       "exec \"$GRIDMORPH\" in.plt > out"},
      {"to a file, more than a piece: cut in the piece after the held-back tail", "700001",
       "exec \"$GRIDMORPH\" in.plt > out"},
      {"to a pipe, a few lines a write", "4099", "\"$GRIDMORPH\" in.plt | env -u LD_PRELOAD cat > out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    write_grid_for_eight(dir);
    const Outcome outcome = run_shell(dir, c.script, recording(dir, {{"GRIDMORPH_SHORT_WRITES", c.most}}));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(dir.read("out") == cube) << "other bytes than before";
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, AlignedWrites, ::testing::Values(2, 8), processors_name);

}  // namespace
