#!/usr/bin/python3
"""gridmorph-batch's launcher: it finds its package beside itself in the
source tree and in ../lib/gridmorph of an install wherever that is moved
and however it is linked, and under a Python
older than the package needs says so in one line (status 2), not with a
traceback.

    test_launcher.py SOURCE_DIR
"""
import ast
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
LAUNCHER = os.path.join(SOURCE, "src", "batch", "gridmorph-batch")
PACKAGE = os.path.join(SOURCE, "src", "batch", "gridmorph_batch")
# The launcher's shebang Python, and the oldest it runs under.
PYTHON = "/usr/bin/python3"
OLDEST = (3, 9)


def older_pythons():
    """Interpreters on this machine older than OLDEST that run: on the
    PATH, or installed by pyenv.  A version manager's shim answers to every
    name, also for a version it cannot run (pyenv's ends with status 127):
    a name is taken only where its interpreter runs and says it is older."""
    candidates = set()
    names = ["python2", "python2.7"] + [f"python3.{minor}" for minor in range(OLDEST[1])]
    for name in names:
        path = shutil.which(name)
        if path:
            candidates.add(os.path.realpath(path))
    pyenv = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    for version in glob.glob(os.path.join(pyenv, "versions", "*")):
        match = re.fullmatch(r"(\d+)\.(\d+)\.\d+", os.path.basename(version))
        if match and (int(match.group(1)), int(match.group(2))) < OLDEST:
            candidates.add(os.path.join(version, "bin", "python"))
    return sorted(path for path in candidates if os.access(path, os.X_OK) and older_than_oldest(path))


def older_than_oldest(python):
    """Whether the interpreter runs and is older than OLDEST."""
    try:
        # Written so that Python 2 runs it too.
        run = subprocess.run([python, "-S", "-c", "import sys; sys.stdout.write('%d %d' % sys.version_info[:2])"],
                             capture_output=True, check=False, timeout=60, env={"PATH": "/usr/bin:/bin"})
    except (OSError, subprocess.TimeoutExpired):
        return False
    version = run.stdout.decode(errors="replace").split()
    return run.returncode == 0 and len(version) == 2 and tuple(map(int, version)) < OLDEST


class OldPythons(unittest.TestCase):
    """Under an old Python the user learns what is needed."""

    def test_the_launcher_parses_without_newer_syntax(self):
        """f-strings, the walrus and the like would be a SyntaxError before the version check."""
        with open(LAUNCHER, encoding="utf-8") as launcher:
            ast.parse(launcher.read(), feature_version=(3, 4))

    def test_one_line_and_status_2(self):
        """Each older interpreter found here gets one line naming both versions."""
        pythons = older_pythons()
        if not pythons:
            self.skipTest("no Python older than 3.9 on this machine")
        for python in pythons:
            with self.subTest(python):
                # -I is newer than Python 2: -S alone, as old as any.
                run = subprocess.run([python, "-S", LAUNCHER, "--help"], capture_output=True, check=False,
                                     env={"PATH": "/usr/bin:/bin"})
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertEqual(run.stdout, b"")
                self.assertRegex(run.stderr.decode(), r"\Agridmorph-batch: needs Python >= 3\.9, this is Python "
                                                      r"[23]\.\d+\n\Z")


class FindingThePackage(unittest.TestCase):
    """The launcher runs from the source tree, from an install moved
    anywhere, and through links to it."""

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)

    def runs(self, launcher):
        """Whether LAUNCHER prints the usage text with status 0; else it
        must say in one line, with status 2, where it looked."""
        run = subprocess.run([PYTHON, "-IS", launcher, "--help"], capture_output=True, check=False)
        if run.returncode == 0 and run.stdout.startswith(b"usage: gridmorph-batch") and not run.stderr:
            return True
        self.assertEqual(run.returncode, 2, run.stderr)
        self.assertRegex(run.stderr.decode(), r"\Agridmorph-batch: its package gridmorph_batch is in neither "
                                              r".*/lone/bin nor .*/lone/lib/gridmorph: install gridmorph whole\n\Z")
        return False

    def install(self, prefix):
        """The launcher and the package in an install's layout under PREFIX."""
        os.makedirs(os.path.join(prefix, "bin"))
        shutil.copy(LAUNCHER, os.path.join(prefix, "bin", "gridmorph-batch"))
        shutil.copytree(PACKAGE, os.path.join(prefix, "lib", "gridmorph", "gridmorph_batch"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        return os.path.join(prefix, "bin", "gridmorph-batch")

    def test_places(self):
        """Every way the tests, the packages and the module files start it."""
        self.install(os.path.join(self.work, "prefix"))
        moved = os.path.join(self.work, "home", "sw", "gridmorph")
        os.makedirs(os.path.dirname(moved))
        os.rename(os.path.join(self.work, "prefix"), moved)
        os.makedirs(os.path.join(self.work, "links"))
        to_moved = os.path.join(self.work, "links", "to-moved")
        os.symlink(os.path.join(moved, "bin", "gridmorph-batch"), to_moved)
        to_source = os.path.join(self.work, "links", "to-source")
        os.symlink(LAUNCHER, to_source)
        lone = os.path.join(self.work, "lone", "bin", "gridmorph-batch")
        os.makedirs(os.path.dirname(lone))
        shutil.copy(LAUNCHER, lone)
        # hazard | launcher | whether it finds its package
        table = [("the source tree", LAUNCHER, True),
                 ("a link to the source tree's (the batch tests' bin/)", to_source, True),
                 ("an install moved elsewhere", os.path.join(moved, "bin", "gridmorph-batch"), True),
                 ("a link to a moved install", to_moved, True),
                 ("a launcher without its package", lone, False)]
        for hazard, launcher, found in table:
            with self.subTest(hazard):
                self.assertEqual(self.runs(launcher), found)


if __name__ == "__main__":
    # Once every other case passed, a skipped one makes the run ctest's skip
    # (status 77): a machine without what a case needs never passes as if
    # it had run it.
    RESULT = unittest.main(exit=False).result
    for case, reason in RESULT.skipped:
        print(f"skipped: {case.id()}: {reason}")
    sys.exit(1 if not RESULT.wasSuccessful() else 77 if RESULT.skipped else 0)
