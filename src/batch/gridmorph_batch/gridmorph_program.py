"""What the batch knows of gridmorph: the names it cannot be handed as they
are, and the grid size that makes it use a second thread.  The rules
themselves are gridmorph's, read from shared_facts."""

import os
import struct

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
