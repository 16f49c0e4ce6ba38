#!/usr/bin/python3
"""The facts gridmorph and gridmorph-batch share (src/batch/gridmorph_batch/
shared_facts.py, from which CMake writes gridmorph's header) against what
the manual pages and the batch's usage text tell users: every exit status
listed in one is in the other.

    test_shared_facts.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(SOURCE, "src", "batch"))
sys.dont_write_bytecode = True
# pylint: disable=wrong-import-position
from gridmorph_batch import shared_facts  # noqa: E402
from gridmorph_batch.command_line import FLAGS, USAGE, VALUED  # noqa: E402
from gridmorph_batch.worker_records import RECORD_VERSION  # noqa: E402

# The options GNU parallel gives the worker mode, not a user's.
WORKER_OPTIONS = ("--worker", "--program", "--record-version")


def page_section(page, title):
    """The text of the manual page's section TITLE (roff source)."""
    with open(os.path.join(SOURCE, "docs", page), encoding="utf-8") as source:
        text = source.read()
    match = re.search(r'^\.SH "?' + re.escape(title) + r'"?\n(.*?)(?=^\.SH )', text, re.M | re.S)
    if match is None:
        raise AssertionError(f"{page} has no section {title}")
    return match.group(1)


def tagged_statuses(section):
    """The statuses of a section's tagged paragraphs (.TP, then .B N)."""
    return sorted(int(number) for number in re.findall(r"^\.TP\n\.B (\d+)$", section, re.M))


class StatusTables(unittest.TestCase):
    """A status missing from a page, or a page's status the programs do not
    have, misleads whoever checks a run's status."""

    def test_gridmorph_page(self):
        """gridmorph(1) lists each of gridmorph's statuses, and no other."""
        self.assertEqual(tagged_statuses(page_section("gridmorph.1", "EXIT STATUS")),
                         sorted(shared_facts.GRIDMORPH_STATUSES))

    def test_batch_page_table(self):
        """gridmorph-batch(1) lists each status of the batch's FAILED lines, and no other."""
        self.assertEqual(tagged_statuses(page_section("gridmorph-batch.1", "EXIT STATUS")),
                         sorted(shared_facts.BATCH_FILE_STATUSES))

    def test_batch_page_names_gridmorphs_statuses(self):
        """gridmorph-batch(1) names gridmorph's statuses a FAILED line can show
        (a signal's, 128 + N, in general)."""
        section = page_section("gridmorph-batch.1", "EXIT STATUS")
        listed = re.search(r"gridmorph's own \(([^)]*)\)", section)
        self.assertIsNotNone(listed)
        self.assertEqual(sorted(int(number) for number in re.findall(r"\d+", listed.group(1))),
                         sorted(status for status in shared_facts.GRIDMORPH_STATUSES if status < 128))

    def test_batch_exit_statuses(self):
        """The page and the usage text give each of the batch's exit statuses."""
        section = page_section("gridmorph-batch.1", "EXIT STATUS")
        ends = re.search(r"The batch ends with (\d+) when.*?, (\d+) when.*?, (\d+) for", section, re.S)
        self.assertIsNotNone(ends)
        self.assertEqual(sorted(int(number) for number in ends.groups()), sorted(shared_facts.BATCH_EXIT_STATUSES))
        usage = re.search(r"Exit status: (\d+) .*?, (\d+) .*?, (\d+) wrong", USAGE, re.S)
        self.assertIsNotNone(usage)
        self.assertEqual(sorted(int(number) for number in usage.groups()), sorted(shared_facts.BATCH_EXIT_STATUSES))

    def test_usage_text(self):
        """The usage text names each status of the FAILED lines, and no other."""
        failed_lines = USAGE[USAGE.index("Statuses in FAILED lines"):USAGE.index("Exit status")]
        self.assertEqual(sorted(int(number) for number in re.findall(r"\b(\d\d) [a-z]", failed_lines)),
                         sorted(shared_facts.BATCH_FILE_STATUSES))

    def test_tables_hold_distinct_statuses(self):
        """One status, one meaning."""
        for table in (shared_facts.GRIDMORPH_STATUSES, shared_facts.BATCH_FILE_STATUSES,
                      shared_facts.BATCH_EXIT_STATUSES):
            with self.subTest(table):
                self.assertEqual(len(set(table)), len(table))
        self.assertFalse(set(shared_facts.GRIDMORPH_STATUSES) & set(shared_facts.BATCH_FILE_STATUSES))


class Synopses(unittest.TestCase):
    """An option left out of the usage lines or the page's synopsis is one
    a user does not find."""

    def test_every_option_in_both(self):
        """--help's usage lines and gridmorph-batch(1)'s SYNOPSIS name each option a user gives."""
        usage_lines = USAGE[:USAGE.index("\nConverts")]
        synopsis = page_section("gridmorph-batch.1", "SYNOPSIS").replace("\\-", "-")
        for option in [*FLAGS, *VALUED]:
            if option in WORKER_OPTIONS:
                continue
            with self.subTest(option):
                self.assertRegex(usage_lines, rf"\[{re.escape(option)}[] ]|\s{re.escape(option)}\s")
                self.assertRegex(synopsis, rf"\s{re.escape(option)}\s")


class OneVersion(unittest.TestCase):
    """The package's version is written once (shared_facts); every other
    place that names it must agree, or a user's bug report, a Debian
    package and an install name different versions of one build."""

    def read(self, *parts):
        """The text of a file of the source tree."""
        with open(os.path.join(SOURCE, *parts), encoding="utf-8") as text:
            return text.read()

    def test_debian_changelog(self):
        """The changelog's newest entry is of this version (dpkg names the package by it)."""
        first = self.read("debian", "changelog").splitlines()[0]
        self.assertRegex(first, rf"^gridmorph \({re.escape(shared_facts.PACKAGE_VERSION)}\) ")

    def test_cmake_takes_it(self):
        """project() gets its version from shared_facts, not a number of its own."""
        cmake = self.read("CMakeLists.txt")
        project = re.search(r"^project\(gridmorph VERSION (\S+)", cmake, re.M)
        self.assertIsNotNone(project)
        self.assertEqual(project.group(1), "${CMAKE_MATCH_1}")
        self.assertIn("gridmorph_batch/shared_facts.py gridmorph_version_line", cmake)
        self.assertRegex(cmake, r'MATCHES "\^PACKAGE_VERSION = ')

    def test_manual_pages(self):
        """Both pages' headers, and the --version text gridmorph-batch(1) shows."""
        for page in ("gridmorph.1", "gridmorph-batch.1"):
            with self.subTest(page):
                header = self.read("docs", page).split(".TH ", 1)[1].splitlines()[0]
                self.assertIn(f'"gridmorph {shared_facts.PACKAGE_VERSION}"', header)
        shown = page_section("gridmorph-batch.1", "OPTIONS").replace("\\-", "-")
        self.assertIn(f"gridmorph-batch (gridmorph) {shared_facts.PACKAGE_VERSION}\n"
                      f"worker record version {RECORD_VERSION}\n", shown)

    def test_version_option(self):
        """gridmorph-batch --version, as run: the package's and the worker records' versions."""
        launcher = os.path.join(SOURCE, "src", "batch", "gridmorph-batch")
        result = subprocess.run([sys.executable, launcher, "--version"], capture_output=True, check=False, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout, f"gridmorph-batch (gridmorph) {shared_facts.PACKAGE_VERSION}\n"
                                        f"worker record version {RECORD_VERSION}\n")


if __name__ == "__main__":
    unittest.main()
