// Every processor forms the value lines and the main thread alone writes
// them: the same bytes as one thread alone, wherever standard output goes;
// refused or full, the ending is the one of a single thread.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fault_runs.hpp"

namespace {

using namespace e2e;

// Runs on one processor (one thread forms and writes everything), two and
// eight.
class OneWriterRuns : public HelperThreadRuns {};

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

// Wherever the text goes, it is the same as one thread's; every processor
// forms it except on a sequenced-packet socket (whose messages must be the
// same on every run), and the main thread alone writes.
TEST_P(OneWriterRuns, TheTextIsOneThreadsWhereverItGoes) {
  const struct {
    const char* hazard;
    std::int32_t nz;
    const char* script;  // standard output to `out`, one way or another
    bool formed_by_all;
    int status;  // 38: refused alike, then the output is not compared
  } cases[] = {
      {"a file", 128, "exec \"$GRIDMORPH\" in.plt > out", true, 0},
      {"a pipe", 128, "\"$GRIDMORPH\" in.plt | cat > out", true, 0},
      // The system's Python: a version manager's python3 first on the PATH may not run.
      {"a stream socket", 128, "/usr/bin/python3 socket_reader.py SOCK_STREAM", true, 0},
      {"a sequenced-packet socket: each write a message, too large for it either way", 128,
       "/usr/bin/python3 socket_reader.py SOCK_SEQPACKET", false, 38},
      {"/dev/null", 128, "\"$GRIDMORPH\" in.plt > /dev/null && cp expected out", true, 0},
      {"a grid of 2^20 values: four threads at most", 64, "exec \"$GRIDMORPH\" in.plt > out", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    TempDir dir;
    write_grid_for_eight(dir, c.nz);
    const std::string expected = text_written_alone(dir);
    dir.write("expected", expected);
    dir.write("socket_reader.py", SOCKET_SCRIPT);
    RunOptions options = recording(dir, {{"GRIDMORPH_RECORD_HELPER_WRITES", "1"}});
    ASSERT_EQ(run_shell(dir, c.script, options).status, c.status);
    if (c.status == 0) {
      EXPECT_TRUE(dir.read("out") == expected) << "other bytes than the forming thread writes alone";
    }
    const ThreadRecord record = read_thread_record(dir);
    EXPECT_EQ(record.helper_writes, 0) << "a write off the main thread, the one writer";
    const int helpers = helpers_for(std::int64_t{128} * 128 * c.nz);
    EXPECT_EQ(record.threads, threads_started(c.formed_by_all ? 2 * helpers : helpers))
        << "the page touches' helpers and the value lines'";
  }
}

// A grid whose x positions hold few values (65536 x 4 x 4: a piece of 16
// values each) is formed by the main thread alone, as before: the threads'
// hand-over of such pieces cost more than forming them (2^20 values took
// 0.18 s on eight processors, 0.02 s on one).  Only the page touches share.
TEST_P(OneWriterRuns, AGridOfSmallPositionsIsFormedByOneThread) {
  TempDir dir;
  write_uniform_grid(dir, 65536, 4, 4, 0.5f);
  const std::string expected = text_written_alone(dir);
  ASSERT_EQ(run_shell(dir, "exec \"$GRIDMORPH\" in.plt > out", recording(dir, {})).status, 0);
  EXPECT_TRUE(dir.read("out") == expected) << "other bytes than one thread's";
  EXPECT_EQ(read_thread_record(dir).threads, threads_started(helpers_for(std::int64_t{65536} * 4 * 4)))
      << "value lines formed by helpers";
}

// Refused while every processor forms the text: the same ending as one
// thread's (status 38, the one diagnostic), and what reached the output is
// the text's beginning, up to where it was refused.
TEST_P(OneWriterRuns, RefusedEndsWith38AfterTheTextsBeginning) {
  TempDir dir;
  write_grid_for_eight(dir);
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
    EXPECT_EQ(read_thread_record(dir).helper_writes, 0) << "a write off the main thread, the one writer";
  }
}

// A file system that fills up under the text (a tmpfs of 4 MiB, where the
// tests may mount one).
TEST_P(OneWriterRuns, AFullFileSystemEndsWith38AfterTheTextsBeginning) {
  TempDir dir;
  write_grid_for_eight(dir);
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
  EXPECT_EQ(read_thread_record(dir).helper_writes, 0) << "a write off the main thread, the one writer";
}

INSTANTIATE_TEST_SUITE_P(Processors, OneWriterRuns, GRIDMORPH_PROCESSOR_COUNTS, processors_name);

}  // namespace
