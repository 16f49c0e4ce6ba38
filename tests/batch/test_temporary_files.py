#!/usr/bin/python3
"""gridmorph-batch's temporary files where the file system has no O_TMPFILE
(NFS and others): a named, locked temporary file that no sweep of another
run removes while its owner holds it, that a sweep removes once its owner
is dead, and that ends as the cube or goes.  The O_TMPFILE path is used on
this machine's file systems by every other batch test; here os.open refuses
O_TMPFILE as such a file system does.

    test_temporary_files.py SOURCE_DIR
"""
import errno
import fcntl
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(SOURCE, "src", "batch"))
sys.dont_write_bytecode = True
from gridmorph_batch import temporary_files as batch  # noqa: E402  pylint: disable=wrong-import-position

REAL_OPEN = os.open
# A plot file stem whose temporary names are cut to 255 bytes.
LONG_STEM = "d" * 246
DEAD_TAG = ".partial-gridmorph-batch-deadhost-1-1"
LONG_CUT = (LONG_STEM + ".cube")[:255 - len(DEAD_TAG)] + DEAD_TAG


def open_without_tmpfile(path, flags, *arguments, **keywords):
    """os.open as on a file system without O_TMPFILE."""
    if flags & os.O_TMPFILE == os.O_TMPFILE:
        raise OSError(errno.EOPNOTSUPP, os.strerror(errno.EOPNOTSUPP))
    return REAL_OPEN(path, flags, *arguments, **keywords)


def locked_elsewhere(path):
    """Whether another process finds PATH locked (flock)."""
    probe = "import fcntl, sys\nwith open(sys.argv[1]) as f:\n" \
            "    try:\n        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n" \
            "    except OSError:\n        sys.exit(1)\n"
    return subprocess.run([sys.executable, "-c", probe, path], check=False).returncode == 1


class NamedTemporaryFiles(unittest.TestCase):
    """The fallback to named temporary files."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with  # ends in tearDown
        self.directory_fd = os.open(self.work.name, os.O_RDONLY | os.O_DIRECTORY)
        patcher = mock.patch.object(batch.os, "open", open_without_tmpfile)
        patcher.start()
        self.addCleanup(patcher.stop)

    def tearDown(self):
        os.close(self.directory_fd)
        self.work.cleanup()

    def names(self):
        """The directory's file names, sorted."""
        return sorted(os.listdir(self.work.name))

    def test_a_held_file_is_locked_and_survives_a_sweep(self):
        """Another run's sweep must not take a live run's file."""
        output = batch.Output.create(self.directory_fd, "dens.cube")
        self.assertIsNotNone(output.name)
        self.assertTrue(output.name.startswith("dens.cube.partial-gridmorph-batch-"))
        self.assertTrue(locked_elsewhere(os.path.join(self.work.name, output.name)))
        batch.sweep_directory(self.directory_fd, {"dens.plt"})
        self.assertEqual(self.names(), [output.name])
        output.discard()
        self.assertEqual(self.names(), [])

    def test_a_long_name_gets_a_temporary_name_that_fits(self):
        """A temporary name over NAME_MAX would make a good conversion fail."""
        output = batch.Output.create(self.directory_fd, LONG_STEM + ".cube")
        self.assertEqual(len(output.name.encode()), 255)
        output.commit(LONG_STEM + ".cube")
        output.discard()
        self.assertEqual(self.names(), [LONG_STEM + ".cube"])

    def test_commit_gives_the_final_name_and_replaces_what_had_it(self):
        """The cube appears by one rename, over the old one, no temporary name left."""
        with open(os.path.join(self.work.name, "dens.cube"), "w", encoding="ascii") as old:
            old.write("old")
        output = batch.Output.create(self.directory_fd, "dens.cube")
        os.write(output.fd, b"new")
        output.commit("dens.cube")
        output.discard()
        self.assertEqual(self.names(), ["dens.cube"])
        with open(os.path.join(self.work.name, "dens.cube"), encoding="ascii") as cube:
            self.assertEqual(cube.read(), "new")

    def test_a_dead_runs_file_goes_and_other_stems_stay(self):
        """Only unlocked temporary names of the run's own stems go, never a plot file."""
        # name | whether a sweep for dens.plt (and the plot file named like a leftover) removes it
        table = [("dens.cube" + DEAD_TAG, True),                                  # a dead run's
                 ("dens.cube.gz.failed.partial-gridmorph-batch-deadhost-1-2", True),
                 ("dens.err.partial-gridmorph-batch-dead-host.lan-77-3", True),
                 ("other.cube" + DEAD_TAG, False),                                # another stem's
                 ("dens.cube.partial-gridmorph-batch-", False),                   # no tag
                 ("dens.cube.partial-gridmorph-batch-notes", False),              # not a HOST-PID-N tag
                 ("dens.cube.partial-gridmorph-batch-input-7-7", False),          # a listed plot file
                 ("dens.cube.partial-deadhost-1-1", False),                       # a user's, shaped like a tag
                 ("dens.cube.partial-draft-2", False),
                 ("dens.cube.partial-2026-12", False),
                 ("dens.cube.partial-v-1-2", False),
                 ("dens.cube.partial-somehost-123", False),
                 ("." + "a" * (254 - len(DEAD_TAG)) + DEAD_TAG, False),           # hidden, 255 bytes, no head
                 (DEAD_TAG[1:].rjust(255, "a"), False),                           # 255 bytes, another head
                 (LONG_CUT, True),                                                # a long stem's, cut to NAME_MAX
                 ("e" + LONG_CUT[1:], False)]                                     # as long, another stem's
        for name, _ in table:
            with open(os.path.join(self.work.name, name), "w", encoding="ascii"):
                pass
        batch.sweep_directory(self.directory_fd,
                              {"dens.plt", "dens.cube.partial-gridmorph-batch-input-7-7", LONG_STEM + ".plt"})
        self.assertEqual(self.names(), sorted(name for name, removed in table if not removed))

    def test_a_sweep_before_the_lock_makes_the_owner_take_another_name(self):
        """A name swept between its creation and its lock is not written unnamed."""
        real_flock = fcntl.flock
        swept = []

        def sweep_first(fd, operation):
            # Another run's sweep removes the new name between its creation
            # and the owner's lock, once.
            if not swept:
                swept.extend(self.names())
                batch.sweep_directory(self.directory_fd, {"dens.plt"})
            return real_flock(fd, operation)

        with mock.patch.object(batch.fcntl, "flock", sweep_first):
            output = batch.Output.create(self.directory_fd, "dens.cube")
        self.assertEqual(len(swept), 1)
        self.assertNotEqual(output.name, swept[0])
        self.assertEqual(self.names(), [output.name])
        output.discard()


if __name__ == "__main__":
    unittest.main()
