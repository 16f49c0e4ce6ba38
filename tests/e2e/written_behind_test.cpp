// Writing behind: the helper writes the text out where standard output
// takes a copy of it, the same bytes as the forming thread alone; refused
// or full, the ending is the one without it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fault_runs.hpp"

namespace {

using namespace e2e;

// Runs whose text the helper writes behind the formatting, on one processor
// (where it never does) and on two.
class WrittenBehindRuns : public HelperThreadRuns {};

// Standard output a socket of the kind given, whose other end copies what
// arrives to `out`; the status is gridmorph's.
constexpr const char* SOCKET_SCRIPT = R"(
import os, socket, subprocess, sys
ours, theirs = socket.socketpair(socket.AF_UNIX, getattr(socket, sys.argv[1]))
run = subprocess.Popen([os.environ["GRIDMORPH"], "in.plt"], stdout=theirs, stderr=subprocess.DEVNULL)
theirs.close()
with open("out", "wb") as out:
    while data := ours.recv(1 << 22):
        out.write(data)
sys.exit(run.wait())
)";

// Where the helper writes behind and where it does not; the text is the
// same either way, and writing behind starts no thread of its own.
TEST_P(WrittenBehindRuns, TheHelperWritesBehindWhereStandardOutputTakesACopy) {
  const struct {
    const char* hazard;
    std::int32_t nz;
    const char* script;  // standard output to `out`, one way or another
    bool written_behind;
    int status;  // 38: refused alike, then the output is not compared
  } cases[] = {
      {"a file", 128, "exec \"$GRIDMORPH\" in.plt > out", true, 0},
      {"a pipe", 128, "\"$GRIDMORPH\" in.plt | cat > out", true, 0},
      {"a stream socket", 128, "python3 socket_reader.py SOCK_STREAM", true, 0},
      {"a sequenced-packet socket: each write a message, too large for it either way", 128,
       "python3 socket_reader.py SOCK_SEQPACKET", false, 38},
      {"/dev/null takes no copy", 128, "\"$GRIDMORPH\" in.plt > /dev/null && cp expected out", false, 0},
      {"a grid below the size where writing behind pays", 64, "exec \"$GRIDMORPH\" in.plt > out", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    write_grid_written_behind(dir, c.nz);
    const std::string expected = text_written_alone(dir);
    dir.write("expected", expected);
    dir.write("socket_reader.py", SOCKET_SCRIPT);
    RunOptions options = recording(dir, {{"GRIDMORPH_RECORD_HELPER_WRITES", "1"}});
    ASSERT_EQ(run_shell(dir, c.script, options).status, c.status);
    if (c.status == 0) {
      EXPECT_TRUE(dir.read("out") == expected) << "other bytes than the forming thread writes alone";
    }
    const ThreadRecord record = read_thread_record(dir);
    EXPECT_EQ(record.helper_writes > 0, c.written_behind && helped()) << record.helper_writes << " helper writes";
    EXPECT_EQ(record.threads, threads_started(helped() ? 2 : 0)) << "the page touches' helper and the gather's";
  }
}

// Refused while the helper writes behind: the same ending as without it
// (status 38, the one diagnostic), and what reached the output is the
// text's beginning, up to where it was refused.
TEST_P(WrittenBehindRuns, RefusedWhileWrittenBehindEndsWith38AfterTheTextsBeginning) {
  TempDir dir;
  write_grid_written_behind(dir);
  const std::string whole = text_written_alone(dir);
  const struct {
    const char* hazard;
    std::string script;
    const char* received;
    std::size_t size;  // of what was received; 0: any prefix
  } cases[] = {
      {"a file that takes no more than 4 MiB (ulimit -f in 512-byte blocks)",
       "(trap '' XFSZ; ulimit -f 8192; exec \"$GRIDMORPH\" in.plt > received 2> err); echo $? > status",
       "received", std::size_t{4} << 20},
      {"a pipe whose reader leaves within the value lines",
       "(trap '' PIPE; \"$GRIDMORPH\" in.plt 2> err; echo $? > status) | head -c 3000000 > received", "received",
       3000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    dir.write("thread-record", "");
    ASSERT_EQ(run_shell(dir, c.script, recording(dir, {{"GRIDMORPH_RECORD_HELPER_WRITES", "1"}})).status, 0);
    EXPECT_EQ(dir.read("status"), "38\n");
    EXPECT_EQ(dir.read("err"), WRITE_ERROR);
    const std::string received = dir.read(c.received);
    EXPECT_EQ(received.size(), c.size);
    EXPECT_TRUE(whole.starts_with(received)) << "not the text's beginning";
    EXPECT_EQ(read_thread_record(dir).helper_writes > 0, helped()) << "written behind where helped";
  }
}

// A file system that fills up under the written-behind text (a tmpfs of
// 4 MiB, where the tests may mount one).
TEST_P(WrittenBehindRuns, AFullFileSystemWhileWrittenBehindEndsWith38AfterTheTextsBeginning) {
  TempDir dir;
  write_grid_written_behind(dir);
  const std::string whole = text_written_alone(dir);
  ::mkdir((dir / "small").c_str(), 0755);
  if (run_shell(dir, "mount -t tmpfs -o size=4m gridmorph-test small 2> /dev/null").status != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const Outcome outcome = run_shell(
      dir, "\"$GRIDMORPH\" in.plt > small/out 2> err; echo $? > status; cp small/out received; umount small",
      recording(dir, {{"GRIDMORPH_RECORD_HELPER_WRITES", "1"}}));
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(dir.read("status"), "38\n");
  EXPECT_EQ(dir.read("err"), WRITE_ERROR);
  const std::string received = dir.read("received");
  EXPECT_GT(received.size(), std::size_t{3} << 20);
  EXPECT_LT(received.size(), whole.size());
  EXPECT_TRUE(whole.starts_with(received)) << "not the text's beginning";
  EXPECT_EQ(read_thread_record(dir).helper_writes > 0, helped()) << "written behind where helped";
}

INSTANTIATE_TEST_SUITE_P(Processors, WrittenBehindRuns, ::testing::Values(1, 2), processors_name);

}  // namespace
