#!/usr/bin/python3
"""gridmorph-batch's pure logic, its modules imported directly: the worker
records with hostile bytes and their version field, a Slurm array task's
share, the job log names refused, the name handed to gridmorph, and the
choice of how children are waited for.

    test_pure_logic.py SOURCE_DIR
"""
import contextlib
import errno
import io
import os
import signal
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(SOURCE, "src", "batch"))
sys.dont_write_bytecode = True
# pylint: disable=wrong-import-position
from gridmorph_batch import kernel_calls, worker_records  # noqa: E402
from gridmorph_batch.gridmorph_program import name_for_gridmorph  # noqa: E402
from gridmorph_batch.outcomes import Outcome  # noqa: E402
from gridmorph_batch.report import LOG_HEADER, check_log_name, open_log_file  # noqa: E402
from gridmorph_batch.shared_facts import NAME_BYTES, USAGE_ERROR  # noqa: E402
from gridmorph_batch.slurm_share import array_share  # noqa: E402


@contextlib.contextmanager
def usage_failure(test, *expected_words):
    """Expects the block to end the run with status 2 and a message on
    standard error holding EXPECTED_WORDS."""
    errors = io.StringIO()
    with test.assertRaises(SystemExit) as end, contextlib.redirect_stderr(errors):
        yield
    test.assertEqual(end.exception.code, USAGE_ERROR)
    for word in expected_words:
        test.assertIn(word, errors.getvalue())


def fields(outcome):
    """What a record carries of an Outcome."""
    return (outcome.path, outcome.kind, outcome.status, outcome.message, round(outcome.seconds, 3), outcome.host)


class WorkerRecords(unittest.TestCase):
    """A record is one line whatever the bytes of its fields, and decodes to
    what was sent; a record of another version is never taken for one."""

    # hazard | path | message | host
    HOSTILE = [
        ("a newline in the path", "calc/new\nline/dens.plt", "", "node1"),
        ("a backslash before an n", "calc/back\\n\\slash/dens.plt", "", "node1"),
        ("a trailing backslash", "calc\\/dens.plt\\", "ends in \\", "node1"),
        ("bytes that are not UTF-8", os.fsdecode(b"calc/\xff\xfe/dens.plt"), os.fsdecode(b"bad \xc3("), "node1"),
        ("the record start inside a field", "calc/\x1egridmorph-batch\x1f/dens.plt", "\x1egridmorph-batch\x1f", "n"),
        ("a field separator (NUL) in the message", "dens.plt", "a\0b", "node1"),
        ("a carriage return and a tab", "calc/c\r\tr/dens.plt", "line\r\n", "node\t1"),
        ("an empty message and a host with blanks", " dens.plt ", "", " 2/node1 "),
        ("a path that looks like a version", "2", "2", "2"),
    ]

    def test_hostile_fields_travel_in_one_line_and_come_back(self):
        """GNU parallel passes whole lines: a field that broke the line would lose the record."""
        for hazard, path, message, host in self.HOSTILE:
            with self.subTest(hazard):
                sent = Outcome(path, "failed", 59, message, 1.25)
                line = worker_records.encode_record(sent, host)
                self.assertTrue(line.endswith(b"\n"))
                self.assertEqual(line.count(b"\n"), 1)
                # What parallel's --tag puts before a line is passed over.
                received = worker_records.decode_record(b"node1\t" + line[:-1])
                self.assertEqual(fields(received),
                                 (path, "failed", 59, message.replace("\0", " "), 1.25, host))

    def test_the_version_is_the_first_field(self):
        """The version field leads, so that a batch can tell a record it cannot read."""
        line = worker_records.encode_record(Outcome("dens.plt", "converted", seconds=0.5), "node1")
        first = line[len(worker_records.RECORD_START):].split(b"\0", maxsplit=1)[0]
        self.assertEqual(first, str(worker_records.RECORD_VERSION).encode())

    def test_records_of_other_versions_are_refused(self):
        """Fields read by another version's layout would report wrong outcomes."""
        start = worker_records.RECORD_START
        now = worker_records.RECORD_VERSION
        # hazard | line | the version the error names
        table = [
            ("a newer worker", start + b"\0".join([str(now + 1).encode(), b"dens.plt", b"converted", b"0", b"",
                                                   b"0.1", b"n"]), now + 1),
            ("the first format, without the field", start + b"\0".join([b"dens.plt", b"converted", b"0", b"", b"0.1",
                                                                       b"n"]), 1),
            ("an older worker with a number", start + b"\0".join([b"0", b"dens.plt", b"converted", b"0", b"", b"0.1",
                                                                 b"n"]), 0),
        ]
        for hazard, line, version in table:
            with self.subTest(hazard), self.assertRaisesRegex(ValueError, f"of version {version}, not {now}"):
                worker_records.decode_record(line)

    def test_broken_lines_are_no_records(self):
        """Text from a host, or a cut record, is shown, never taken for an outcome."""
        start = worker_records.RECORD_START
        version = str(worker_records.RECORD_VERSION).encode()
        table = [("text from the host", b"Warning: Permanently added 'node1'"),
                 ("a field missing", start + b"\0".join([version, b"dens.plt", b"converted", b"0", b"", b"0.1"])),
                 ("a field too many", start + b"\0".join([version, b"d", b"converted", b"0", b"", b"0.1", b"n", b"x"])),
                 ("a status that is no number", start + b"\0".join([version, b"d", b"failed", b"x", b"", b"0", b"n"]))]
        for hazard, line in table:
            with self.subTest(hazard), self.assertRaises(ValueError):
                worker_records.decode_record(line)

    def test_a_refusal_names_both_versions_the_host_and_the_file(self):
        """A worker of another version must say which host and which versions."""
        line = worker_records.encode_refusal("calc/new\nline/dens.plt", "node\n7", "1")
        refusal = worker_records.decode_record(line[:-1])
        self.assertEqual(refusal, worker_records.Refusal(str(worker_records.RECORD_VERSION), "1", "node\n7",
                                                         "calc/new\nline/dens.plt"))
        message = worker_records.refusal_message(refusal)
        self.assertIn("node\\n7", message)
        self.assertIn(f"version {worker_records.RECORD_VERSION}, this batch 1", message)


NAMES = [f"f{number}.plt" for number in range(10)]


class SlurmShares(unittest.TestCase):
    """Every listed file goes to exactly one array task, or the task stops."""

    # hazard | variables | the task's share (indices into NAMES)
    SHARES = [
        ("one task of one", {"SLURM_ARRAY_TASK_ID": "0"}, range(10)),
        ("--array=0-3, task 2", {"SLURM_ARRAY_TASK_ID": "2", "SLURM_ARRAY_TASK_COUNT": "4",
                                 "SLURM_ARRAY_TASK_MIN": "0", "SLURM_ARRAY_TASK_MAX": "3"}, [2, 6]),
        ("indices not from 0 (--array=5-7)", {"SLURM_ARRAY_TASK_ID": "6", "SLURM_ARRAY_TASK_COUNT": "3",
                                              "SLURM_ARRAY_TASK_MIN": "5", "SLURM_ARRAY_TASK_MAX": "7"}, [1, 4, 7]),
        ("a step (--array=0-14:2), task 6", {"SLURM_ARRAY_TASK_ID": "6", "SLURM_ARRAY_TASK_COUNT": "8",
                                             "SLURM_ARRAY_TASK_STEP": "2", "SLURM_ARRAY_TASK_MIN": "0",
                                             "SLURM_ARRAY_TASK_MAX": "14"}, [3]),
        ("more tasks than files", {"SLURM_ARRAY_TASK_ID": "11", "SLURM_ARRAY_TASK_COUNT": "12",
                                   "SLURM_ARRAY_TASK_MIN": "0", "SLURM_ARRAY_TASK_MAX": "11"}, []),
        ("no MIN and MAX: counted from the task", {"SLURM_ARRAY_TASK_ID": "3", "SLURM_ARRAY_TASK_COUNT": "2"},
         [0, 2, 4, 6, 8]),
    ]
    # hazard | variables | words of the message
    REFUSED = [
        ("uneven indices (--array=1,3,9)", {"SLURM_ARRAY_TASK_ID": "3", "SLURM_ARRAY_TASK_COUNT": "3",
                                            "SLURM_ARRAY_TASK_MIN": "1", "SLURM_ARRAY_TASK_MAX": "9"},
         ["array task 3 of 3, indices 1 to 9", "--array=0-7"]),
        ("a task off the step", {"SLURM_ARRAY_TASK_ID": "3", "SLURM_ARRAY_TASK_COUNT": "4",
                                 "SLURM_ARRAY_TASK_STEP": "2", "SLURM_ARRAY_TASK_MIN": "0",
                                 "SLURM_ARRAY_TASK_MAX": "6"}, ["cannot tell this task's share"]),
        ("no tasks", {"SLURM_ARRAY_TASK_ID": "0", "SLURM_ARRAY_TASK_COUNT": "0"}, ["cannot tell this task's share"]),
        ("a step of 0", {"SLURM_ARRAY_TASK_ID": "0", "SLURM_ARRAY_TASK_STEP": "0"}, ["cannot tell this task's share"]),
        ("a variable that is no number", {"SLURM_ARRAY_TASK_ID": "4", "SLURM_ARRAY_TASK_COUNT": "four"},
         ["cannot read the Slurm array variables"]),
        ("a task index that is no number", {"SLURM_ARRAY_TASK_ID": "x"},
         ["cannot read the Slurm array variables: SLURM_ARRAY_TASK_ID=x is not a whole number"]),
        ("a task index beyond the last, on the step", {
            "SLURM_ARRAY_TASK_ID": "9", "SLURM_ARRAY_TASK_COUNT": "4", "SLURM_ARRAY_TASK_STEP": "2",
            "SLURM_ARRAY_TASK_MIN": "1", "SLURM_ARRAY_TASK_MAX": "7"},
         ["SLURM_ARRAY_TASK_ID 9 lies outside SLURM_ARRAY_TASK_MIN 1 to SLURM_ARRAY_TASK_MAX 7"]),
        ("a task index before the first", {
            "SLURM_ARRAY_TASK_ID": "0", "SLURM_ARRAY_TASK_COUNT": "4", "SLURM_ARRAY_TASK_MIN": "1",
            "SLURM_ARRAY_TASK_MAX": "4"},
         ["SLURM_ARRAY_TASK_ID 0 lies outside SLURM_ARRAY_TASK_MIN 1 to SLURM_ARRAY_TASK_MAX 4"]),
    ]

    def test_shares(self):
        """The n-th name belongs to the task at place n mod the task count."""
        for hazard, variables, indices in self.SHARES:
            with self.subTest(hazard):
                share, places, log = array_share(NAMES, {**variables, "SLURM_CPUS_PER_TASK": "3",
                                                         "SLURM_ARRAY_JOB_ID": "77"})
                self.assertEqual(share, [NAMES[index] for index in indices])
                self.assertEqual(places, 3)
                self.assertEqual(log, f"gridmorph-batch.77_{variables['SLURM_ARRAY_TASK_ID']}.log")

    def test_the_tasks_of_an_array_cover_every_file_once(self):
        """A file in no share is never converted; one in two is converted twice at once."""
        for first, last, step in [(0, 7, 1), (5, 7, 1), (0, 14, 2), (3, 30, 3), (0, 0, 1), (1, 13, 4)]:
            indices = range(first, last + 1, step)
            with self.subTest(f"--array={first}-{last}:{step}"):
                taken = []
                for task in indices:
                    share, _, _ = array_share(NAMES, {
                        "SLURM_ARRAY_TASK_ID": str(task), "SLURM_ARRAY_TASK_COUNT": str(len(indices)),
                        "SLURM_ARRAY_TASK_STEP": str(step), "SLURM_ARRAY_TASK_MIN": str(first),
                        "SLURM_ARRAY_TASK_MAX": str(last)})
                    taken += share
                self.assertEqual(sorted(taken), sorted(NAMES))

    def test_refused(self):
        """A task that cannot tell its share converts nothing and says why."""
        for hazard, variables, words in self.REFUSED:
            with self.subTest(hazard), usage_failure(self, *words):
                array_share(NAMES, variables)

    def test_outside_an_array_task(self):
        """Without SLURM_ARRAY_TASK_ID every file is the run's."""
        self.assertIsNone(array_share(NAMES, {"SLURM_JOB_ID": "5"}))
        self.assertIsNone(array_share(NAMES, {"SLURM_ARRAY_TASK_ID": ""}))


class JobLogNames(unittest.TestCase):
    """The job log is emptied by a run: never a user's file, a link, a plot
    file or one of its outputs."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with  # ends in tearDown
        self.addCleanup(self.work.cleanup)
        self.old_directory = os.getcwd()
        os.chdir(self.work.name)
        self.addCleanup(os.chdir, self.old_directory)
        os.mkdir("calc")
        for name in ("calc/dens.plt", "precious.txt"):
            with open(name, "w", encoding="ascii") as file:
                file.write("mine\n")

    def test_refused_files(self):
        """open_log_file refuses what it would empty or write through."""
        os.symlink("precious.txt", "linked.log")
        os.symlink("missing.txt", "dangling.log")
        # hazard | log name | words of the message
        table = [("a link to a user's file", "linked.log", ["linked.log is a symbolic link"]),
                 ("a dangling link", "dangling.log", ["dangling.log is a symbolic link"]),
                 ("a user's file", "precious.txt", ["precious.txt holds something else than a job log"])]
        for hazard, name, words in table:
            with self.subTest(hazard), usage_failure(self, *words, "give GRIDMORPH_BATCH_LOG another name"):
                open_log_file(name)
        with open("precious.txt", encoding="ascii") as file:
            self.assertEqual(file.read(), "mine\n")
        self.assertFalse(os.path.exists("missing.txt"))

    def test_taken_files(self):
        """A new name, an empty file and an earlier job log are the log's."""
        with open("earlier.log", "wb") as file:
            file.write(LOG_HEADER + b"converted\t0\t0.1\tnode\tx.plt\n")
        with open("empty.log", "wb"):
            pass
        for name in ("new.log", "earlier.log", "empty.log"):
            with self.subTest(name):
                os.close(open_log_file(name))

    def test_names_of_a_listed_plot_file_and_its_outputs(self):
        """A log over a plot file, its cube or failure records would destroy them."""
        plots = ["calc/dens.plt"]
        for name in ("calc/dens.plt", "./calc/../calc/dens.cube", "calc/dens.err", "calc/dens.cube.gz",
                     "calc//dens.cube.zst.failed", "calc/dens.cube.failed"):
            with self.subTest(name), usage_failure(self, f"the job log {name} would be calc/dens.plt"):
                check_log_name(name, plots)
        for name in ("dens.cube", "calc/other.cube", "calc/dens.log", "missing/dens.cube"):
            with self.subTest(name):
                check_log_name(name, plots)


class NameForGridmorph(unittest.TestCase):
    """gridmorph gets a plain name only where none of its own rules touches
    it; else the open file as /dev/fd/N."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with  # ends in tearDown
        self.addCleanup(self.work.cleanup)
        self.directory_fd = os.open(self.work.name, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, self.directory_fd)
        self.directory_bytes = len(os.fsencode(os.path.realpath(self.work.name)))

    def test_names(self):
        """Each name gridmorph would read otherwise goes by descriptor."""
        fits = NAME_BYTES - self.directory_bytes - 1
        # hazard | name | whether it goes as /dev/fd/N
        table = [("a plain name", "dens.plt", False),
                 ("-h at the start: a request for help", "-h2o.plt", True),
                 ("-h inside is harmless", "h2o-h.plt", False),
                 ("-vec anywhere: skipped", "orbital-vec.plt", True),
                 ("-vec at the start", "-vec.plt", True),
                 ("a blank at the start: stripped", " dens.plt", True),
                 ("a blank at the end: stripped", "dens.plt ", True),
                 ("a blank inside is kept", "my dens.plt", False),
                 ("~/ expanded to the home folder", "~/dens.plt", True),
                 ("a ~ not followed by /", "~dens.plt", False),
                 ("a tab", "tab\tdens.plt", True),
                 ("a newline", "new\nline.plt", True),
                 ("DEL", "del\x7f.plt", True),
                 ("bytes that are not UTF-8 pass as they are", os.fsdecode(b"\xff\xfe.plt"), False),
                 ("a full path of exactly the limit", "d" * fits, False),
                 ("a full path one byte over the limit: cut by gridmorph", "d" * (fits + 1), True)]
        for hazard, name, by_descriptor in table:
            with self.subTest(hazard):
                self.assertEqual(name_for_gridmorph(self.directory_fd, name, 7),
                                 ("/dev/fd/7", True) if by_descriptor else (name, False))


class ChildWaitingChoice(unittest.TestCase):
    """Process descriptors where the kernel has them; SIGCHLD where the call
    is missing (before Linux 5.3) or refused by a container's filter; any
    other failure is no reason to guess."""

    def setUp(self):
        self.addCleanup(signal.signal, signal.SIGCHLD, signal.getsignal(signal.SIGCHLD))
        self.addCleanup(kernel_calls._CHOSEN.clear)  # pylint: disable=protected-access

    def test_choice(self):
        """Each answer of the call, tried once."""
        # hazard | the call's error (None: it works) | the way chosen
        table = [("a kernel with pidfd_open", None, kernel_calls.ProcessDescriptors),
                 ("a kernel older than 5.3", errno.ENOSYS, kernel_calls.ChildSignals),
                 ("a container that refuses unknown calls", errno.EPERM, kernel_calls.ChildSignals)]
        for hazard, error, way in table:
            kernel_calls._CHOSEN.clear()  # pylint: disable=protected-access
            with self.subTest(hazard), mock.patch.object(kernel_calls.os, "pidfd_open",
                                                         side_effect=OSError(error, "refused") if error else None,
                                                         return_value=os.open(os.devnull, os.O_RDONLY)) as call:
                self.assertIsInstance(kernel_calls.child_waiting(), way)
                self.assertIsInstance(kernel_calls.child_waiting(), way)
                self.assertEqual(call.call_count, 1)

    def test_other_failures_are_raised(self):
        """Out of descriptors is no sign of an old kernel."""
        with mock.patch.object(kernel_calls.os, "pidfd_open", side_effect=OSError(errno.EMFILE, "too many")), \
                self.assertRaises(OSError):
            kernel_calls.child_waiting()

    def test_an_ended_child_is_seen_and_left_to_be_reaped(self):
        """Without pidfds the pool still reaps each child itself (Popen.wait)."""
        waiting = kernel_calls.ChildSignals()
        with subprocess.Popen(["sleep", "60"]) as child:
            self.assertFalse(waiting.any_ended([child.pid]))
            child.kill()
            os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)  # until it ended, not reaping it
            self.assertEqual(waiting.ended([child.pid], ()), [child.pid])
            self.assertEqual(child.wait(), -signal.SIGKILL)


if __name__ == "__main__":
    unittest.main()
