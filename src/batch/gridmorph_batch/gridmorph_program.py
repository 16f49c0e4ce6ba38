"""What the batch knows of gridmorph: the names it cannot be handed as they
are, the grid size that makes it use a second thread, and where its
messages stand in what it wrote.  The rules themselves are gridmorph's, read
from shared_facts."""

import gzip
import lzma
import os
import struct
import subprocess
import zlib

from .shared_facts import HELP_PREFIX, HELPED_GRID_VALUES, NAME_BYTES, SKIPPED_MARK


def name_for_gridmorph(directory_fd, name, plot_fd):
    """The argument that makes gridmorph open exactly this file, and whether
    it is the open descriptor's /dev/fd/N.  gridmorph takes an argument
    starting with -h for help, skips one containing -vec, strips blanks at
    either end, expands ~/, cuts names at 1024 bytes and refuses longer full
    paths; a plain name is passed only when none of that touches it."""
    raw = os.fsencode(name)
    try:
        full_path_bytes = len(os.fsencode(os.readlink(f"/proc/self/fd/{directory_fd}"))) + 1 + len(raw)
    except OSError:  # a directory path longer than PATH_MAX
        full_path_bytes = NAME_BYTES + 1
    plain = (not raw.startswith((HELP_PREFIX.encode(), b"~/")) and SKIPPED_MARK.encode() not in raw
             and raw.strip(b" ") == raw and all(32 <= byte != 127 for byte in raw) and full_path_bytes <= NAME_BYTES)
    return (name, False) if plain else (f"/dev/fd/{plot_fd}", True)


def grid_values(plot_fd):
    """The number of grid values from a plot file's header (4-byte little
    endian records: marker 3, type code, counts along z, y, x); 0 when unreadable."""
    try:
        header = os.pread(plot_fd, 20, 0)
    except OSError:  # not a plain file (a FIFO): gridmorph tells what it is
        return 0
    if len(header) < 20:
        return 0
    marker, _type, *counts = struct.unpack("<5i", header)
    if marker != 3 or min(counts) <= 0:
        return 0
    return counts[0] * counts[1] * counts[2]


def helped(plot_fd, processors):
    """Whether gridmorph uses a second thread on this plot file's grid."""
    return processors > 1 and grid_values(plot_fd) >= HELPED_GRID_VALUES


# The most of a compressed output decompressed to find a message: the
# statuses whose message is in the output stop before any grid value, so
# theirs is a few bytes; a larger one is not decompressed.
MESSAGE_OUTPUT_BYTES = 65536


def last_lines(fd, compressor):
    """The last two lines of what a conversion wrote (where gridmorph's
    statuses 1, 2, 3 and 5 put their message), through the compressor's
    decompression when there was one and the output is that small."""
    if compressor is not None and os.fstat(fd).st_size > MESSAGE_OUTPUT_BYTES:
        return ""
    if compressor is None:
        size = os.fstat(fd).st_size
        tail = os.pread(fd, 4096, max(0, size - 4096))
    else:
        os.lseek(fd, 0, os.SEEK_SET)
        with open(f"/proc/self/fd/{fd}", "rb") as written, \
                subprocess.Popen([compressor, "-dc"], stdin=written, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL) as child:
            tail = b""
            for chunk in iter(lambda: child.stdout.read(65536), b""):
                tail = (tail + chunk)[-4096:]
    return b"\n".join(tail.splitlines()[-2:]).decode("utf-8", "replace")


# Readers of a compressed output's first byte, in the batch itself; a kind
# missing here is read through its compressor's own decompression.
OPENERS = {"gzip": gzip.open, "xz": lzma.open}


def wrote_nothing(fd, kind, compressor):
    """Whether the output in FD holds no byte of gridmorph's: its size, or
    for a compressed one (KIND, written by COMPRESSOR) the first byte
    decompressed, so that an empty stream's few bytes of framing are not
    taken for a cube and a large output is not decompressed whole.  An
    output that cannot be read back is not called empty."""
    if compressor is None or os.fstat(fd).st_size == 0:
        return os.fstat(fd).st_size == 0
    try:
        if kind in OPENERS:
            with OPENERS[kind](f"/proc/self/fd/{fd}", "rb") as written:
                return written.read(1) == b""
        with open(f"/proc/self/fd/{fd}", "rb") as written, \
                subprocess.Popen([compressor, "-dc"], stdin=written, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL) as child:
            if child.stdout.read(1):
                child.kill()  # a byte is all it takes
                return False
            return child.wait() == 0
    except (OSError, EOFError, lzma.LZMAError, zlib.error):
        return False
