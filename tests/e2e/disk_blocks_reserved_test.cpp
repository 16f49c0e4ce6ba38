// A cube written to a file on ext4 has its disk blocks reserved ahead of
// the writes: the same bytes as ever, no block kept past the end of a whole
// cube, at most one window of them past the end of a run that ended early,
// and nothing else changed where a reservation fails or the file is not on
// ext4.  The fault injection records every reservation (fallocate) of
// standard output's blocks, or refuses them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fault_runs.hpp"
#include "stream/block_reservation.hpp"

namespace {

using namespace e2e;

constexpr long EXT4_MAGIC = 0xEF53;
constexpr long TMPFS_MAGIC = 0x01021994;
constexpr std::uint64_t WINDOW = gridmorph::BLOCK_RESERVATION_WINDOW;

long file_system_of(const std::filesystem::path& path) {
  struct statfs status {};
  return ::statfs(path.c_str(), &status) == 0 ? static_cast<long>(status.f_type) : 0;
}

struct Reservation {
  std::uint64_t offset, length;
  bool done;
};

std::vector<Reservation> read_reservations(const TempDir& dir) {
  std::vector<Reservation> reservations;
  std::istringstream lines(dir.read("thread-record"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("reserve ")) continue;
    std::istringstream fields(line.substr(8));
    Reservation r{};
    std::string outcome;
    fields >> r.offset >> r.length >> outcome;
    r.done = outcome == "done";
    reservations.push_back(r);
  }
  return reservations;
}

// The bytes the file `name` takes on disk beyond its size in whole blocks.
// A file of this size needs besides its blocks only its extent tree: none
// in the inode up to four extents, then one block per 340, so a few blocks
// even on a fragmented disk (16 allowed); a block reserved past the end of
// the text is 4 KiB more, a window of them megabytes more.
std::int64_t blocks_past_end(const TempDir& dir, const std::string& name) {
  struct stat status {};
  struct statfs file_system {};
  if (::stat((dir / name).c_str(), &status) != 0 || ::statfs((dir / name).c_str(), &file_system) != 0) return -1;
  const std::int64_t block = file_system.f_bsize;
  const std::int64_t whole_blocks = (status.st_size + block - 1) / block * block;
  return std::int64_t{status.st_blocks} * 512 - whole_blocks;
}
constexpr std::int64_t EXTENT_TREE_ALLOWANCE = 16 * 4096;

// On one processor (the writes come from the output buffer) and on more
// (from the pieces the helpers form), in a folder on ext4.
class DiskBlocksReserved : public HelperThreadRuns {
 protected:
  void SetUp() override {
    HelperThreadRuns::SetUp();
    if (IsSkipped()) return;
    if (file_system_of(std::filesystem::temp_directory_path()) != EXT4_MAGIC)
      GTEST_SKIP() << "the test folder " << std::filesystem::temp_directory_path()
                   << " is not on ext4, where alone the blocks are reserved";
  }
  RunOptions recording_reservations(const TempDir& dir, std::map<std::string, std::string> faults = {}) const {
    faults["GRIDMORPH_RECORD_RESERVATIONS"] = "1";
    return recording(dir, faults);
  }
};

TEST_P(DiskBlocksReserved, AWholeCubeHasItsBytesAndNoBlockPastItsEnd) {
  const struct {
    const char* hazard;
    std::string before;   // in the file before the run
    std::string printed;  // by the script before gridmorph's text
    const char* script;
  } cases[] = {
      {"a new file", "", "", "exec \"$GRIDMORPH\" in.plt > out"},
      {"after other text on the same descriptor: from its offset, not 0", "", "abc",
       "{ printf abc; \"$GRIDMORPH\" in.plt; } > out"},
  };
  TempDir grid;
  write_grid_for_eight(grid);
  const std::string cube = text_written_alone(grid);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    write_grid_for_eight(dir);
    if (!c.before.empty()) dir.write("out", c.before);
    ASSERT_EQ(run_shell(dir, c.script, recording_reservations(dir)).status, 0);
    const std::string out = dir.read("out");
    EXPECT_TRUE(out == c.before + c.printed + cube) << "other bytes than before";
    EXPECT_LE(blocks_past_end(dir, "out"), EXTENT_TREE_ALLOWANCE) << "blocks kept past the cube's end";
    // The reservations, in order: one after the other from where the text
    // begins to exactly where it ends, none more than a window.
    const std::vector<Reservation> reservations = read_reservations(dir);
    ASSERT_FALSE(reservations.empty()) << "nothing reserved";
    const std::uint64_t text_begins = c.before.size() + c.printed.size();
    EXPECT_GE(reservations.front().offset, text_begins);
    EXPECT_LE(reservations.front().offset, text_begins + 4096) << "the first reservation not at the text";
    std::uint64_t end = reservations.front().offset;
    for (const Reservation& r : reservations) {
      EXPECT_TRUE(r.done);
      EXPECT_EQ(r.offset, end) << "a gap or an overlap between reservations";
      EXPECT_LE(r.length, WINDOW);
      end = r.offset + r.length;
    }
    EXPECT_EQ(end, out.size()) << "the reservations do not end exactly at the cube's end";
  }
}

// A run that ends early keeps the reservation ahead of its last write: at
// most one window past what it wrote, and what it wrote is the text's
// beginning.
TEST_P(DiskBlocksReserved, ARunEndedEarlyKeepsAtMostOneWindowPastItsEnd) {
  TempDir grid;
  write_grid_for_eight(grid);
  const std::string cube = text_written_alone(grid);
  ASSERT_GT(cube.size(), 2 * WINDOW + (std::size_t{6} << 20)) << "too small a cube to tell a window from all";
  const struct {
    const char* hazard;
    const char* script;
    bool cut;  // the plot file cut to its header once 1.5 MiB of text are out
    const char* status;
  } cases[] = {
      {"the plot file cut part-way (status 39)", "\"$GRIDMORPH\" in.plt > out 2> err; echo $? > status", true,
       "39\n"},
      {"a file that takes no more than 4 MiB (ulimit -f in 512-byte blocks, status 38)",
       "(trap '' XFSZ; ulimit -f 8192; exec \"$GRIDMORPH\" in.plt > out 2> err); echo $? > status", false, "38\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    write_grid_for_eight(dir);
    std::map<std::string, std::string> faults;
    if (c.cut) {
      faults["GRIDMORPH_TRUNCATE_ON_WRITE"] = (dir / "in.plt").string() + ":44";
      faults["GRIDMORPH_TRUNCATE_AFTER_OUTPUT"] = std::to_string(3 << 19);
    }
    ASSERT_EQ(run_shell(dir, c.script, recording_reservations(dir, faults)).status, 0);
    EXPECT_EQ(dir.read("status"), c.status);
    const std::string out = dir.read("out");
    EXPECT_LT(out.size(), cube.size());
    EXPECT_TRUE(cube.starts_with(out)) << "not the text's beginning";
    EXPECT_FALSE(read_reservations(dir).empty()) << "nothing reserved: nothing shown";
    const std::int64_t past = blocks_past_end(dir, "out");
    EXPECT_LE(past, static_cast<std::int64_t>(WINDOW) + EXTENT_TREE_ALLOWANCE) << "more than a window past the end";
  }
}

// A reservation refused in any way turns it off for the run: one attempt,
// and the cube as ever.
TEST_P(DiskBlocksReserved, ARefusedReservationChangesNothing) {
  TempDir grid;
  write_grid_for_eight(grid);
  const std::string cube = text_written_alone(grid);
  const struct {
    const char* hazard;
    const char* errno_value;
  } cases[] = {
      {"not supported (EOPNOTSUPP)", "95"},
      {"no space left (ENOSPC)", "28"},
      {"a descriptor not open for writing (EBADF)", "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    write_grid_for_eight(dir);
    const Outcome outcome = run_shell(dir, "exec \"$GRIDMORPH\" in.plt > out",
                                      recording_reservations(dir, {{"GRIDMORPH_FAIL_FALLOCATE", c.errno_value}}));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(dir.read("out") == cube) << "other bytes than without a reservation";
    const std::vector<Reservation> reservations = read_reservations(dir);
    ASSERT_EQ(reservations.size(), 1U) << "tried again after a refusal";
    EXPECT_FALSE(reservations.front().done);
  }
}

// Off ext4 nothing is reserved: on a tmpfs a reservation allocates and
// zeroes the pages, slower than the writes alone; a pipe has no blocks.
TEST_P(DiskBlocksReserved, NothingIsReservedOffExt4) {
  TempDir dir;
  write_grid_for_eight(dir);
  const std::string cube = text_written_alone(dir);
  const std::filesystem::path shm = "/dev/shm";
  const bool tmpfs = file_system_of(shm) == TMPFS_MAGIC && ::access(shm.c_str(), W_OK) == 0;
  const struct {
    const char* hazard;
    const char* script;
    bool needs_tmpfs;
  } cases[] = {
      {"a pipe", "\"$GRIDMORPH\" in.plt | cat > out", false},
      {"a file on a tmpfs",
       "d=$(mktemp -d /dev/shm/gridmorph-test-XXXXXX) && \"$GRIDMORPH\" in.plt > \"$d/out\"; "
       "s=$?; cp \"$d/out\" out; rm -r \"$d\"; exit $s",
       true},
  };
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    if (c.needs_tmpfs && !tmpfs) {
      skipped = true;
      continue;
    }
    dir.write("thread-record", "");
    ASSERT_EQ(run_shell(dir, c.script, recording_reservations(dir)).status, 0);
    EXPECT_TRUE(dir.read("out") == cube) << "other bytes";
    EXPECT_TRUE(read_reservations(dir).empty()) << "reserved where it does not pay";
  }
  if (skipped) GTEST_SKIP() << "/dev/shm is no tmpfs this user may write to: the tmpfs cannot be tested here";
}

// A file appended to (>>) takes each write at its end as it stands then,
// which another process may move meanwhile: a log rotated by copy and
// truncate cut such a file to nothing mid-run, and every block reserved
// from where its end had stood lay past the new end for good (100 MB of a
// 1 GB cube).  So an appended file is written without a reservation.
TEST_P(DiskBlocksReserved, AFileAppendedToIsNotReserved) {
  TempDir dir;
  write_grid_for_eight(dir);
  const std::string cube = text_written_alone(dir);
  const std::string before(std::size_t{3} << 20 | 5, 'q');
  dir.write("out", before);
  ASSERT_EQ(run_shell(dir, "exec \"$GRIDMORPH\" in.plt >> out", recording_reservations(dir)).status, 0);
  EXPECT_TRUE(dir.read("out") == before + cube) << "other bytes than before";
  EXPECT_TRUE(read_reservations(dir).empty()) << "an appended file reserved";
  EXPECT_LE(blocks_past_end(dir, "out"), EXTENT_TREE_ALLOWANCE) << "blocks kept past the cube's end";
}

INSTANTIATE_TEST_SUITE_P(Processors, DiskBlocksReserved, GRIDMORPH_PROCESSOR_COUNTS, processors_name);

}  // namespace
