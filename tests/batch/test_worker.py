#!/usr/bin/python3
"""A worker of another record version (another gridmorph install on a host)
converts nothing: it refuses each of its files naming its host and both
versions, and the batch reports those files failed (status 85) with that
reason and their failure records, and the host once on standard error.

    test_worker.py SOURCE_DIR
"""
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "src", "batch"))
sys.dont_write_bytecode = True
# pylint: disable=wrong-import-position
from gridmorph_batch.conversion import Settings  # noqa: E402
from gridmorph_batch.parallel_hosts import refusals_reported  # noqa: E402
from gridmorph_batch.shared_facts import NO_REPORT, USAGE_ERROR  # noqa: E402
from gridmorph_batch.worker_records import RECORD_VERSION, Refusal, RecordReader, decode_record  # noqa: E402

LAUNCHER = os.path.join(SOURCE, "src", "batch", "gridmorph-batch")
PLOTS = ["calc/dens.plt", "calc/new\nline/dens.plt"]


class WorkerOfAnotherVersion(unittest.TestCase):
    """Both sides of a refusal."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with  # ends in tearDown
        self.addCleanup(self.work.cleanup)
        for plot in PLOTS:
            os.makedirs(os.path.join(self.work.name, os.path.dirname(plot)), exist_ok=True)
            with open(os.path.join(self.work.name, plot), "wb") as file:
                file.write(b"\3\0\0\0")

    def worker(self, asked):
        """The worker's run, asked for version ASKED (None: the first
        format's batch, which asks for none)."""
        asking = [] if asked is None else ["--record-version", asked]
        return subprocess.run(
            ["/usr/bin/python3", "-IS", LAUNCHER, "--worker", *asking, "--program", "/bin/false"],
            # PARALLEL_SSHLOGIN as parallel sets it: the host is named without its job count.
            input=b"".join(plot.encode() + b"\0" for plot in PLOTS), capture_output=True, check=False,
            cwd=self.work.name, env={"PATH": "/usr/bin:/bin", "PARALLEL_SSHLOGIN": "2/node7"})

    def test_the_worker_refuses(self):
        """Asked for another version, the worker converts nothing and says why."""
        for asked, shown in [(str(RECORD_VERSION + 1), str(RECORD_VERSION + 1)), ("1", "1"), (None, "1")]:
            with self.subTest(asked=asked):
                run = self.worker(asked)
                self.assertEqual(run.returncode, USAGE_ERROR)
                records = [decode_record(line) for line in run.stdout.splitlines()]
                self.assertEqual(records, [Refusal(str(RECORD_VERSION), shown, "node7", plot) for plot in PLOTS])
                self.assertEqual(run.stderr.decode(), f"gridmorph-batch: the worker on node7 speaks record version "
                                 f"{RECORD_VERSION}, the batch asked for version {shown}: nothing converted here "
                                 "(install one version on every host)\n")
                self.assertEqual(sorted(os.listdir(os.path.join(self.work.name, "calc"))), ["dens.plt", "new\nline"])

    def test_the_batch_reports_the_refused_files(self):
        """Each refused file fails with status 85 and a record; the host is named once."""
        run = self.worker(str(RECORD_VERSION + 1))
        outcomes = []
        reading, writing = os.pipe()
        os.write(writing, run.stdout)
        os.close(writing)
        errors = io.StringIO()
        old_directory = os.getcwd()
        os.chdir(self.work.name)
        try:
            with contextlib.redirect_stderr(errors):
                refused = refusals_reported(outcomes.append, Settings("gridmorph", None, 1))
                reader = RecordReader(reading, outcomes.append, refused)
                reader.read()
        finally:
            os.chdir(old_directory)
            os.close(reading)
        self.assertEqual(reader.reported, set(PLOTS))
        # The worker is of this version, asked for the next: as a batch of
        # the next version would meet it.
        reason = (f"the worker on node7 speaks record version {RECORD_VERSION}, this batch {RECORD_VERSION + 1}: "
                  "install one version on every host")
        self.assertEqual([(o.path, o.kind, o.status, o.message, o.host) for o in outcomes],
                         [(plot, "failed", NO_REPORT, f"not converted: {reason}", "node7") for plot in PLOTS])
        self.assertEqual(errors.getvalue(), f"gridmorph-batch: {reason}\n")
        for plot in PLOTS:
            with open(os.path.join(self.work.name, os.path.dirname(plot), "dens.err"), encoding="utf-8") as record:
                self.assertEqual(record.read().splitlines()[1], f"not converted: {reason}")


if __name__ == "__main__":
    unittest.main()
