"""The worker's record protocol: how a worker (run by GNU parallel, here or
on another host) tells the batch each file's outcome, one line a file, and
how a worker of another protocol version refuses.

A record line: RECORD_START, then NUL-separated fields: the protocol
version, path, outcome, status, message, seconds, host.  A backslash and a
newline inside a field are escaped (as \\\\ and \\n), so that GNU parallel,
passing whole lines as they come (--line-buffer), never cuts a record, and a
record sent is not lost when its job is stopped.  A refusal line, the same
in every version: RECORD_START, then "refused", the worker's version, the
version the batch asked for, the worker's host, and the path."""

import collections
import os
import re
import select
import sys

from .messages import escaped
from .outcomes import Outcome

# The protocol's version: the batch asks its workers for it (--record-version),
# and a worker of another one refuses.  Version 1 was the format before
# versions, without the field: a batch that asks for none asks for it.
RECORD_VERSION = 2
FIRST_RECORD_VERSION = 1
REFUSED = "refused"
RECORD_FIELDS = 7
REFUSAL_FIELDS = 5
RECORD_ESCAPES = {b"n": b"\n", b"\\": b"\\"}
# Each record line starts with this, so that what parallel puts before it
# (--tag, --tagstring) is passed over.
RECORD_START = b"\x1egridmorph-batch\x1f"

Refusal = collections.namedtuple("Refusal", "worker_version asked_version host path")


def _line(fields):
    return RECORD_START + b"\0".join(os.fsencode(field).replace(b"\\", b"\\\\").replace(b"\n", b"\\n")
                                     for field in fields) + b"\n"


def encode_record(outcome, host):
    """OUTCOME as the worker sends it (a path holds no NUL; a message's NULs
    become blanks)."""
    return _line([str(RECORD_VERSION), outcome.path, outcome.kind, str(outcome.status),
                  outcome.message.replace("\0", " "), f"{outcome.seconds:.3f}", host])


def encode_refusal(path, host, asked_version):
    """The line by which a worker of this version refuses PATH, the batch
    having asked for ASKED_VERSION."""
    return _line([REFUSED, str(RECORD_VERSION), str(asked_version), host, path])


def decode_record(line):
    """The Outcome, or the Refusal, of a record's line (bytes, without its
    newline); ValueError when it is none, or of another version."""
    start = line.find(RECORD_START)
    if start < 0:
        raise ValueError("no record")
    line = line[start + len(RECORD_START):]
    fields = [os.fsdecode(re.sub(rb"\\(.)", lambda escape: RECORD_ESCAPES.get(escape.group(1), escape.group(1)), field))
              for field in line.split(b"\0")]
    if fields[0] == REFUSED and len(fields) == REFUSAL_FIELDS:
        return Refusal(*fields[1:])
    if fields[0] != str(RECORD_VERSION):
        # The first format's records begin with the path, not a version.
        version = fields[0] if fields[0].isdigit() else FIRST_RECORD_VERSION
        raise ValueError(f"a worker's record of version {version}, not {RECORD_VERSION}")
    if len(fields) != RECORD_FIELDS:
        raise ValueError(f"a worker's record of {len(fields)} fields")
    _, path, kind, status, message, seconds, host = fields
    return Outcome(path, kind, int(status), message, float(seconds), host)


def refusal_message(refusal):
    """What the batch says of a refused file (one line)."""
    return (f"the worker on {escaped(refusal.host)} speaks record version {escaped(refusal.worker_version)}, "
            f"this batch {escaped(refusal.asked_version)}: install one version on every host")


class RecordReader:
    """Hands each record read from a stream to REPORT, and each refusal to
    REFUSED; keeps the paths reported."""

    def __init__(self, stream, report, refused):
        self.stream, self.report, self.refused = stream, report, refused
        self.reported = set()
        self.buffered = b""

    def read(self, interruption=None):
        """Reads until the stream ends or (with INTERRUPTION) a signal comes."""
        while interruption is None or interruption.signal is None:
            if interruption is not None:
                ready, _, _ = select.select([self.stream, interruption.wake_read], [], [])
                interruption.drain()
                if self.stream not in ready:
                    continue
            chunk = os.read(self.stream, 65536)
            if not chunk:
                return
            *lines, self.buffered = (self.buffered + chunk).split(b"\n")
            for line in lines:
                self._take(line)

    def _take(self, line):
        try:
            record = decode_record(line)
        except ValueError as error:
            # Not a worker's record (text from the host, or a record of
            # another version): shown, never taken for one.
            detail = f" ({error})" if str(error).startswith("a worker's record of version") else ""
            sys.stderr.write(f"gridmorph-batch: not a worker's record{detail}: {escaped(os.fsdecode(line))}\n")
            return
        if isinstance(record, Refusal):
            self.reported.add(record.path)
            self.refused(record)
            return
        self.reported.add(record.path)
        self.report(record)
