#!/usr/bin/python3
"""gridmorph-batch's job log names (report): never a user's file, a link, a
listed plot file or one of its outputs.

    test_report.py SOURCE_DIR
"""
import os
import tempfile
import unittest

from unit_helpers import usage_failure  # the package under test found first
# pylint: disable=wrong-import-position
from gridmorph_batch.report import LOG_HEADER, check_log_name, open_log_file  # noqa: E402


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

    def test_an_earlier_log_is_never_written(self):
        """A hard-link snapshot (cp -al) of the folder shares the earlier log's
        file: the run's log is a new one, the snapshot's keeps its lines."""
        earlier = LOG_HEADER + b"converted\t0\t0.1\tnode\tx.plt\n"
        with open("gridmorph-batch.log", "wb") as file:
            file.write(earlier)
        os.link("gridmorph-batch.log", "snapshot.log")
        fd = open_log_file("gridmorph-batch.log")
        self.addCleanup(os.close, fd)
        os.write(fd, b"skipped\t0\t0.0\tnode\ty.plt\n")
        with open("snapshot.log", "rb") as file:
            self.assertEqual(file.read(), earlier)
        with open("gridmorph-batch.log", "rb") as file:
            self.assertEqual(file.read(), LOG_HEADER + b"skipped\t0\t0.0\tnode\ty.plt\n")
        self.assertEqual(sorted(os.listdir(".")), ["calc", "gridmorph-batch.log", "precious.txt", "snapshot.log"])

    def test_a_log_another_run_holds_is_not_taken(self):
        """Two runs in one folder: the second gets None (and takes NAME.PID.log)."""
        first = open_log_file("gridmorph-batch.log")
        self.addCleanup(os.close, first)
        self.assertIsNone(open_log_file("gridmorph-batch.log"))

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


if __name__ == "__main__":
    unittest.main()
