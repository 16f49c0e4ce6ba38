#!/usr/bin/python3
"""GNU parallel's options as parallel reads them from PARALLEL
(parallel_options): unique prefixes of long options in any case, bundled
letters, values after '=' or as the next word, the end at the first word
that is no option; and, where the installed parallel can say so, that each
reading is parallel's own.

    test_parallel_options.py SOURCE_DIR
"""
import shutil
import subprocess
import unittest

import unit_helpers  # the package under test, found first
# pylint: disable=wrong-import-position
from gridmorph_batch.parallel_options import OptionError, read_options  # noqa: E402


def readings(words, abbreviations=True):
    """(first name, value) of each option read, an OptionError as its text."""
    return [(str(use.option) if isinstance(use.option, OptionError) else use.option, use.value)
            for use in read_options(words, abbreviations)]


class ParallelOptions(unittest.TestCase):
    """The batch must find the options that name hosts or lose records
    wherever parallel would: one it misses runs every file on this machine."""

    # hazard | PARALLEL's words | (first name, value) of each option read
    TABLE = [
        ("a whole name", ["--sshlogin", "node1"], [("sshlogin", "node1")]),
        ("a unique prefix", ["--sshloginf", "hosts"], [("sshloginfile", "hosts")]),
        ("a prefix with its value after =", ["--sshloginf=hosts"], [("sshloginfile", "hosts")]),
        ("capitals in a long name", ["--SSHLogin=node1"], [("sshlogin", "node1")]),
        ("a whole name that begins others (--ssh)", ["--ssh", "rsh"], [("ssh", "rsh")]),
        ("a prefix of two options", ["--sshl", "node1"],
         [("--sshl is ambiguous (--sshlogin, --sshloginfile)", None)]),
        ("a prefix of one option's two names", ["--slf", "h", "--ungr"], [("sshloginfile", "h"), ("ungroup", None)]),
        ("an alias (--res)", ["--res", "dir"], [("results", "dir")]),
        ("letters bundled, the value in the word", ["-kSnode1"], [("keep-order", None), ("sshlogin", "node1")]),
        ("letters bundled, the value the next word", ["-kS", "node1"], [("keep-order", None), ("sshlogin", "node1")]),
        ("a letter's case matters (-s is --max-chars)", ["-s", "100"], [("max-chars", "100")]),
        ("the first word that is no option ends the options", ["-j4", "nice", "-S", "node1"], [("jobs", "4")]),
        ("-- ends the options", ["--", "-S", "node1"], []),
        ("an unknown option (of a newer parallel) is passed over", ["--newer", "-S", "node1"],
         [("--newer is no option of GNU parallel", None), ("sshlogin", "node1")]),
        ("a value missing at the end", ["-S"], [("sshlogin", "")]),
        ("an optional value not taken from an option", ["--max-lines", "-S", "n"],
         [("max-lines", None), ("sshlogin", "n")]),
    ]

    def test_readings(self):
        """Each word as parallel reads it."""
        for hazard, words, expected in self.TABLE:
            with self.subTest(hazard):
                self.assertEqual(readings(words), expected)

    def test_no_prefixes_under_posixly_correct(self):
        """With POSIXLY_CORRECT set parallel takes whole names only."""
        self.assertEqual(readings(["--sshloginf", "hosts"], abbreviations=False),
                         [("--sshloginf is no option of GNU parallel", None)])
        self.assertEqual(readings(["--sshloginfile", "hosts"], abbreviations=False), [("sshloginfile", "hosts")])

    @unittest.skipUnless(shutil.which("parallel"), "GNU parallel is not installed (apt-get install parallel)")
    def test_parallel_reads_them_so(self):
        """The installed parallel takes the prefix and the bundle as the
        table does, and refuses the ambiguous prefix."""
        for words in (["--sshloginf", "/dev/null"], ["--SSHLogin", ":"], ["-kS", ":"]):
            with self.subTest(words):
                run = subprocess.run(["parallel", "--will-cite", *words, "echo", ":::", "x"], capture_output=True,
                                     text=True, check=False, timeout=120)
                self.assertNotIn("Unknown option", run.stderr)
                self.assertNotIn("ambiguous", run.stderr)
        run = subprocess.run(["parallel", "--will-cite", "--sshl", ":", "echo", ":::", "x"], capture_output=True,
                             text=True, check=False, timeout=120)
        self.assertIn("ambiguous", run.stderr)


if __name__ == "__main__":
    unit_helpers.run_tests()
