"""Compressed cubes: the kinds --compress takes, their endings and levels;
the program that writes each (for gzip the fastest writer installed), its
command line; and reading a compressed output back (whether it holds a
byte, its last lines).  A new compressor is added here alone."""

import gzip
import lzma
import os
import subprocess
import zlib

from .child_watch import NULL
from .messages import UsageError, escaped

# The kinds, each with its cube's ending.
COMPRESSORS = {"gzip": ".gz", "xz": ".xz", "zstd": ".zst"}
# The levels --compress KIND:LEVEL takes (gzip: those of any gzip writer).
COMPRESSION_LEVELS = {"gzip": range(0, 13), "xz": range(0, 10), "zstd": range(1, 20)}
# The gzip writers, fastest first (measured on a 221 MB cube: the table of
# docs/performance.md), each with the levels it takes: --compress gzip takes the first
# installed at its own default level (igzip's 1), gzip:LEVEL the first
# installed that takes LEVEL.  Every one writes plain gzip, which every
# gzip reader opens.
GZIP_WRITERS = (("igzip", range(0, 4)), ("libdeflate-gzip", range(1, 13)), ("pigz", range(1, 10)),
                ("gzip", range(1, 10)))
# How each compressor is told its number of threads: a conversion's
# compressor takes as many as the conversion has places (gzip has but one).
COMPRESSOR_THREADS = {"pigz": "-p{}", "xz": "-T{}", "zstd": "-T{}"}


def compression_problem(asked):
    """Why --compress ASKED cannot be taken, or None."""
    kind, colon, level = asked.partition(":")
    if kind not in COMPRESSORS or (colon and not (level.isdigit() and int(level) in COMPRESSION_LEVELS[kind])):
        return (f"--compress takes gzip, xz or zstd, each with :LEVEL if wanted (gzip:0 to gzip:12, xz:0 to"
                f" xz:9, zstd:1 to zstd:19), not {escaped(asked)}")
    return None


def on_path(program):
    """Whether PROGRAM is found on the PATH."""
    return any(os.access(os.path.join(d, program), os.X_OK) for d in os.environ.get("PATH", "").split(":") if d)


def gzip_writer(level):
    """The fastest gzip writer installed that takes LEVEL (any, when None);
    None when none does."""
    for writer, levels in GZIP_WRITERS:
        if (level is None or level in levels) and on_path(writer):
            return writer
    return None


class Compression:
    """What a run's --compress asked for (checked by compression_problem):
    the kind (None for plain cubes), the cube's ending, the level (None for
    the program's own) and the program that writes it (None for plain cubes)."""

    def __init__(self, asked):
        self.asked = asked  # as given: the workers get it so
        kind, _, level = (asked or "").partition(":")
        self.kind = kind or None
        self.ending = COMPRESSORS.get(kind, "")
        self.level = int(level) if level else None
        self.program = None
        if kind == "gzip":
            self.program = gzip_writer(self.level)
            if self.program is None:
                if self.level is not None and gzip_writer(None):
                    raise UsageError(f"no gzip writer installed takes level {self.level}"
                                     " (igzip 0-3, libdeflate-gzip 1-12, pigz and gzip 1-9)")
                self.program = "gzip"  # missing: each file says it cannot start
        elif kind:
            self.program = kind

    def command(self, places):
        """The compressor's command line for a conversion holding PLACES."""
        command = [self.program, "-c"]
        if self.level is not None:
            command.append(f"-{self.level}")
        if self.program in COMPRESSOR_THREADS:
            command.append(COMPRESSOR_THREADS[self.program].format(places))
        return command

    def last_lines(self, fd):
        """The last two lines of what a conversion wrote into FD (where
        gridmorph's statuses 1, 2, 3 and 5 put their message), through the
        program's decompression when there was one and the output is that
        small."""
        if self.program is not None and os.fstat(fd).st_size > MESSAGE_OUTPUT_BYTES:
            return ""
        if self.program is None:
            size = os.fstat(fd).st_size
            tail = os.pread(fd, 4096, max(0, size - 4096))
        else:
            os.lseek(fd, 0, os.SEEK_SET)
            with subprocess.Popen([self.program, "-dc"], stdin=fd, stdout=subprocess.PIPE,
                                  stderr=NULL.descriptor()) as child:
                tail = b""
                for chunk in iter(lambda: child.stdout.read(65536), b""):
                    tail = (tail + chunk)[-4096:]
        return b"\n".join(tail.splitlines()[-2:]).decode("utf-8", "replace")

    def wrote_nothing(self, fd):
        """Whether the output in FD holds no byte of gridmorph's: its size,
        or for a compressed one the first byte decompressed, so that an
        empty stream's few bytes of framing are not taken for a cube and a
        large output is not decompressed whole.  An output that cannot be
        read back is not called empty."""
        if self.program is None or os.fstat(fd).st_size == 0:
            return os.fstat(fd).st_size == 0
        try:
            if self.kind in OPENERS:
                with OPENERS[self.kind](f"/proc/self/fd/{fd}", "rb") as written:
                    return written.read(1) == b""
            os.lseek(fd, 0, os.SEEK_SET)
            with subprocess.Popen([self.program, "-dc"], stdin=fd, stdout=subprocess.PIPE,
                                  stderr=NULL.descriptor()) as child:
                if child.stdout.read(1):
                    child.kill()  # a byte is all it takes
                    return False
                return child.wait() == 0
        except (OSError, EOFError, lzma.LZMAError, zlib.error):
            return False


# The most of a compressed output decompressed to find a message: the
# statuses whose message is in the output stop before any grid value, so
# theirs is a few bytes; a larger one is not decompressed.
MESSAGE_OUTPUT_BYTES = 65536
# Readers of a compressed output's first byte, in the batch itself; a kind
# missing here is read through its compressor's own decompression.
OPENERS = {"gzip": gzip.open, "xz": lzma.open}
