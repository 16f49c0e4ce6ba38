#!/usr/bin/python3
"""Whether a cube is up to date (freshness): the status data decides where
it proves nothing changed, the content where it cannot tell (another
inode, a status change in the record's clock tick), and a first version's
record only where its times are not whole seconds.

    test_freshness.py SOURCE_DIR
"""
import os
import tempfile
import time
import unittest
from unittest import mock

import unit_helpers  # noqa: F401  pylint: disable=unused-import  # the package under test, found first
# pylint: disable=wrong-import-position
from gridmorph_batch import freshness  # noqa: E402


class UpToDate(unittest.TestCase):
    """A cube is up to date only while its inputs hold the bytes it was made from."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with  # ends in tearDown
        self.addCleanup(self.work.cleanup)
        self.fd = os.open(self.work.name, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, self.fd)
        for name, data in (("dens.plt", b"grid one"), ("coord", b"$coord\n$end\n"), ("dens.cube", b"cube")):
            self.write(name, data)

    def write(self, name, data):
        """NAME in the folder holds DATA."""
        with open(os.path.join(self.work.name, name), "wb") as file:
            file.write(data)

    def until_the_clock_passes(self, nanoseconds):
        """Waits until the file system's clock, as a new file's time shows it, is past NANOSECONDS."""
        deadline = time.monotonic() + 10
        probe = os.path.join(self.work.name, "probe")
        while True:
            self.write("probe", b"")
            if os.stat(probe).st_mtime_ns > nanoseconds:
                os.unlink(probe)
                return
            self.assertLess(time.monotonic(), deadline, "the file system's clock stands still")
            time.sleep(0.001)  # a poll's interval

    def record(self, checked=None, hashes=None, status=None):
        """Writes the cube's record: the inputs' status data now (or STATUS),
        their hashes now (or HASHES), the clock CHECKED (default: after
        every status change)."""
        status = status or freshness.input_status("dens.plt", self.fd)
        hashes = hashes or freshness.input_hashes("dens.plt", self.fd)
        checked = max(data[3] for data in status) + 1 if checked is None else checked
        self.write("dens.cube.inputs", freshness.Record(status, hashes, 4, checked).encode())

    def fresh(self, refresh=False):
        """The verdict on dens.cube."""
        return freshness.up_to_date("dens.cube", "dens.plt", self.fd, refresh)

    def test_status_data_that_proves_nothing_changed_reads_nothing(self):
        """The same inode, size and times, changed before the record's clock: no input is read."""
        self.record()
        with mock.patch.object(freshness, "input_hashes", side_effect=AssertionError("an input was read")):
            self.assertIs(self.fresh(), True)

    def test_a_status_change_in_the_records_clock_tick_is_decided_by_content(self):
        """A write in the same tick as the record leaves the status data as it
        was: the content decides (the racy case)."""
        before = freshness.input_hashes("dens.plt", self.fd)
        status = freshness.input_status("dens.plt", self.fd)
        self.write("dens.plt", b"grid two")  # same size
        os.utime(os.path.join(self.work.name, "dens.plt"), ns=(status[0][1], status[0][1]))
        now = freshness.input_status("dens.plt", self.fd)
        # The record as if the write had not moved the status change time.
        self.record(checked=now[0][3], hashes=before, status=now)
        self.assertIs(self.fresh(), False)
        self.record(checked=now[0][3])
        self.assertIs(self.fresh(), True)

    def test_a_copy_is_decided_by_content_and_recorded_anew(self):
        """Another inode (cp -a, tar, rsync): the same bytes are up to date,
        and the record then proves it by status data alone."""
        self.record()
        os.rename(os.path.join(self.work.name, "dens.plt"), os.path.join(self.work.name, "old.plt"))
        old = os.stat(os.path.join(self.work.name, "old.plt"))
        self.write("dens.plt", b"grid one")
        os.utime(os.path.join(self.work.name, "dens.plt"), ns=(old.st_atime_ns, old.st_mtime_ns))
        # The record written anew proves by status data only once its clock
        # is past the copy's status change (a tick of the file system's clock).
        self.until_the_clock_passes(os.stat(os.path.join(self.work.name, "dens.plt")).st_ctime_ns)
        self.assertIs(self.fresh(refresh=True), True)
        with mock.patch.object(freshness, "input_hashes", side_effect=AssertionError("an input was read")):
            self.assertIs(self.fresh(), True)
        self.write("dens.plt", b"grid two")
        os.utime(os.path.join(self.work.name, "dens.plt"), ns=(old.st_atime_ns, old.st_mtime_ns))
        self.assertIs(self.fresh(), False)

    def test_another_size_or_time_is_stale_without_reading(self):
        """A written input, or another file: out of date at once."""
        self.record()
        os.utime(os.path.join(self.work.name, "coord"), ns=(0, 1_000_000_000))
        with mock.patch.object(freshness, "input_hashes", side_effect=AssertionError("an input was read")):
            self.assertIs(self.fresh(), False)

    def test_a_first_version_record(self):
        """Sizes and times alone: trusted only where the times are not whole seconds."""
        status = freshness.input_status("dens.plt", self.fd)
        for mtime, verdict in ((1_700_000_000_123_456_789, True), (1_700_000_000_000_000_000, False)):
            with self.subTest(mtime=mtime):
                for name in ("dens.plt", "coord"):
                    os.utime(os.path.join(self.work.name, name), ns=(mtime, mtime))
                status = freshness.input_status("dens.plt", self.fd)
                self.write("dens.cube.inputs", freshness.FIRST_HEADER + (
                    f"plot {status[0][0]} {mtime}\ncoord {status[1][0]} {mtime}\ncube 4\n").encode())
                self.assertIs(self.fresh(), verdict)

    def test_records_that_are_none(self):
        """A damaged record, or a user's file of that name, is no record."""
        self.record()
        with open(os.path.join(self.work.name, "dens.cube.inputs"), "rb") as file:
            good = file.read()
        for hazard, data in (("cut short", good[:-20]), ("a user's text", b"my notes\n"), ("empty", b""),
                             ("a field that is no number", good.replace(b"cube 4", b"cube x"))):
            with self.subTest(hazard):
                self.write("dens.cube.inputs", data)
                self.assertIs(self.fresh(), False)


if __name__ == "__main__":
    unittest.main()
