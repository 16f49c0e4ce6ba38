#!/usr/bin/python3
"""gridmorph-batch's worker records (worker_records): hostile bytes in every
field travel in one line and come back, and the version field keeps a record
of another version from being taken for one.

    test_worker_records.py SOURCE_DIR
"""
import os
import unittest

import unit_helpers  # noqa: F401  pylint: disable=unused-import  # the package under test, found first
# pylint: disable=wrong-import-position
from gridmorph_batch import worker_records  # noqa: E402
from gridmorph_batch.outcomes import Outcome  # noqa: E402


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


if __name__ == "__main__":
    unittest.main()
