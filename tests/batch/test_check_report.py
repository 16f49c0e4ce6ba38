#!/usr/bin/python3
"""gridmorph-batch --check's reading of what is beside a cube (check_report,
freshness): a failure record is shown only where it is the batch's own,
never hangs on or trusts what is not a record, and a cube's state names
the input that changed.

    test_check_report.py SOURCE_DIR
"""
import os
import tempfile
import unittest

from unit_helpers import SOURCE  # the package under test found first
# pylint: disable=wrong-import-position
from gridmorph_batch.check_report import MESSAGE_CHARACTERS, standing_failure  # noqa: E402
from gridmorph_batch.freshness import (NO_CUBE, NO_RECORD, STALE, UP_TO_DATE, PendingRecord,  # noqa: E402
                                       cube_state, input_hashes, input_status)

EXAMPLES = os.path.join(SOURCE, "examples")


class Records:  # pylint: disable=too-few-public-methods  # what standing_failure reads of FailureRecords
    """A plot file's failure record, dens.err, in a directory."""

    def __init__(self, directory_fd):
        self.directory_fd, self.err = directory_fd, "dens.err"


class InFolder(unittest.TestCase):
    """Each case in a fresh folder holding the example's plot file and coord."""

    def setUp(self):
        work = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with  # cleaned up below
        self.addCleanup(work.cleanup)
        self.folder = work.name
        for name, source in (("dens.plt", "water.plt"), ("coord", "coord")):
            with open(os.path.join(EXAMPLES, source), "rb") as original, \
                    open(self.path(name), "wb") as copy:
                copy.write(original.read())
        self.fd = os.open(self.folder, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, self.fd)

    def path(self, name):
        """NAME in the case's folder."""
        return os.path.join(self.folder, name)

    def write(self, name, data):
        """Writes DATA (bytes) as NAME."""
        with open(self.path(name), "wb") as file:
            file.write(data)

    def next_tick(self, name):
        """Waits until the file system's clock has moved past NAME's status
        change (a probe file's, polled with a deadline)."""
        since = os.stat(self.path(name)).st_ctime_ns
        for _ in range(100000):
            self.write("probe", b"")
            if os.stat(self.path("probe")).st_ctime_ns > since:
                return
        self.fail("the file system's clock did not move")

    def append_line(self, name):
        """Adds an empty line to NAME."""
        with open(self.path(name), "ab") as file:
            file.write(b"\n")


class StandingFailures(InFolder):
    """A FAILED line of --check shows the status and message of the batch's
    own record, and nothing of a file that is not one."""

    def test_records(self):
        """Table: (hazard, what dens.err holds, the (status, message) shown or None)."""
        long_text = "x" * (MESSAGE_CHARACTERS + 50)
        cases = [
            ("the batch's own record", b"gridmorph-batch: c/dens.plt failed (status 8)\nERROR: short\n",
             (8, "ERROR: short")),
            ("a message of several lines made one", b"gridmorph-batch: d.plt failed (status 59)\nline one\n  two\n",
             (59, "line one two")),
            ("the batch's line on a kept output is no message",
             b"gridmorph-batch: d.plt failed (status 2)\ngridmorph-batch: what gridmorph wrote is kept as "
             b"dens.cube.failed\nSorry, no plot file\n", (2, "Sorry, no plot file")),
            ("a record with no message", b"gridmorph-batch: d.plt failed (status 85)\n", (85, "(no message)")),
            ("a message too long for a line, cut", b"gridmorph-batch: d.plt failed (status 2)\n" + long_text.encode(),
             (2, "x" * MESSAGE_CHARACTERS + " ...")),
            ("a message that is not UTF-8", b"gridmorph-batch: d.plt failed (status 39)\nbad \xff byte\n",
             (39, "bad \ufffd byte")),
            ("a user's own dens.err", b"my notes on this calculation\n", None),
            ("the mark without a status", b"gridmorph-batch: something else\ntext\n", None),
            ("an empty file", b"", None),
        ]
        for hazard, data, expected in cases:
            with self.subTest(hazard):
                self.write("dens.err", data)
                self.assertEqual(standing_failure(Records(self.fd), "dens.plt"), expected)

    def test_inputs_changed_since(self):
        """Table: a record older than its inputs' status data says so (the
        next run tries again); one newer than them does not."""
        record = b"gridmorph-batch: d.plt failed (status 8)\nERROR: short\n"
        cases = [
            ("the plot file put back after the failure", ["dens.err", "dens.plt"],
             (8, "ERROR: short [the inputs changed since this failure: the next run tries again]")),
            ("coord put back after the failure", ["dens.plt", "dens.err", "coord"],
             (8, "ERROR: short [the inputs changed since this failure: the next run tries again]")),
            ("the inputs as they were at the failure", ["dens.plt", "coord", "dens.err"], (8, "ERROR: short")),
        ]
        for hazard, order, expected in cases:
            with self.subTest(hazard):
                self.setUp()  # a fresh folder
                for name in order:
                    self.write(name, record if name == "dens.err" else b"data")
                    self.next_tick(name)
                self.assertEqual(standing_failure(Records(self.fd), "dens.plt"), expected)

    def test_not_a_file(self):
        """Table: a dens.err that is no regular file is no record, and is not
        waited on (a FIFO with no writer would block a plain open)."""
        cases = [
            ("a FIFO", lambda: os.mkfifo(self.path("dens.err"))),
            ("a folder", lambda: os.mkdir(self.path("dens.err"))),
            ("a link to a record", lambda: (self.write("real.err", b"gridmorph-batch: d failed (status 8)\nm\n"),
                                            os.symlink("real.err", self.path("dens.err")))),
            ("none at all", lambda: None),
        ]
        for hazard, make in cases:
            with self.subTest(hazard):
                self.setUp()  # a fresh folder
                make()
                self.assertIsNone(standing_failure(Records(self.fd), "dens.plt"))


class CubeStates(InFolder):
    """What cube_state (the run's decision too) says of a cube and why."""

    def same_size_and_time(self):
        """Another plot file, of the same size and times, in the plot file's place."""
        info = os.stat(self.path("dens.plt"))
        with open(self.path("dens.plt"), "r+b") as plot:
            plot.seek(-1, os.SEEK_END)
            last = plot.read(1)
            plot.seek(-1, os.SEEK_END)
            plot.write(bytes([last[0] ^ 1]))
        os.utime(self.path("dens.plt"), ns=(info.st_atime_ns, info.st_mtime_ns))

    def copied_back(self):
        """The plot file replaced by a copy of its bytes with its times (another inode)."""
        info = os.stat(self.path("dens.plt"))
        with open(self.path("dens.plt"), "rb") as plot:
            data = plot.read()
        os.unlink(self.path("dens.plt"))
        self.write("dens.plt", data)
        os.utime(self.path("dens.plt"), ns=(info.st_atime_ns, info.st_mtime_ns))

    def test_check_writes_nothing(self):
        """A cube found up to date by its inputs' content: --check (no
        refresh) leaves its record as it is, the run (refresh) writes it anew."""
        self.make_cube()
        self.copied_back()
        with open(self.path("dens.cube.inputs"), "rb") as record:
            before = record.read()
        self.assertEqual(cube_state("dens.cube", "dens.plt", self.fd), (UP_TO_DATE, ""))
        with open(self.path("dens.cube.inputs"), "rb") as record:
            self.assertEqual(record.read(), before)
        self.assertEqual(cube_state("dens.cube", "dens.plt", self.fd, refresh=True), (UP_TO_DATE, ""))
        with open(self.path("dens.cube.inputs"), "rb") as record:
            self.assertNotEqual(record.read(), before)

    def make_cube(self):
        """A cube and its record, as a conversion leaves them."""
        self.write("dens.cube", b"a cube\n")
        record = PendingRecord("dens.cube", self.fd)
        record.commit(input_status("dens.plt", self.fd), input_hashes("dens.plt", self.fd), len(b"a cube\n"))

    def test_states(self):
        """Table: (hazard, what is done after the conversion, state, words of its detail)."""
        def append(name):
            return lambda: self.append_line(name)
        cases = [
            ("nothing changed", lambda: None, UP_TO_DATE, ""),
            ("coord edited", append("coord"), STALE, "coord changed"),
            ("plot file grown", append("dens.plt"), STALE, "its plot file changed"),
            ("both inputs edited", lambda: (append("coord")(), append("dens.plt")()), STALE,
             "its plot file changed since the cube was made; coord changed"),
            ("the cube edited", append("dens.cube"), STALE, "the cube was changed"),
            ("the record removed", lambda: os.unlink(self.path("dens.cube.inputs")), NO_RECORD, "without its record"),
            ("a user's file as record", lambda: self.write("dens.cube.inputs", b"mine\n"), NO_RECORD,
             "not the batch's record"),
            ("the cube removed", lambda: os.unlink(self.path("dens.cube")), NO_CUBE, ""),
            ("coord removed", lambda: os.unlink(self.path("coord")), STALE, "cannot be reached"),
            ("another plot file of the same size and time copied over it", self.same_size_and_time, STALE,
             "its plot file changed"),
            ("the same bytes copied back with their times (cp -a)", self.copied_back, UP_TO_DATE, ""),
        ]
        for hazard, change, state, words in cases:
            with self.subTest(hazard):
                self.setUp()
                self.make_cube()
                change()
                found = cube_state("dens.cube", "dens.plt", self.fd)
                self.assertEqual(found[0], state)
                self.assertIn(words, found[1])
                if not words:
                    self.assertEqual(found[1], "")


if __name__ == "__main__":
    unittest.main()
