"""Whether a cube is up to date, decided by what its inputs are, not by
clock order: each cube put in place gets a small record beside it,
NAME.cube.inputs (NAME.cube.gz.inputs, ...), of the plot file and coord it
was made from (size and modification time to the nanosecond, of what a
link names) and of the cube's size.  The cube is up to date while those
are equal.

So chmod, chown, touch of the cube, cp -a and cp -al of a tree, and clocks
skewed either way reconvert nothing, while another input moved, copied
(cp -p) or linked in, an edited coord or a replaced plot file do.  A file
beside the cube, rather than an extended attribute, survives every copy
that keeps files and times (tar, rsync -a, backups) and a folder moved
whole; a cube without its record (made before records, or the record
removed) is converted again."""

import os
import stat

from .directory_files import INPUTS_ENDING
from .messages import escaped
from .temporary_files import Output

# The record's first line: what marks it as the batch's own to replace.
INPUTS_HEADER = b"gridmorph-batch inputs 1\n"


def input_identity(name, directory_fd):
    """What the conversion of the plot file NAME reads, as the record keeps
    it: size and modification time (ns) of the plot file and of coord,
    following links; None when one of them cannot be reached."""
    fields = []
    for path in (name, "coord"):
        try:
            info = os.stat(path, dir_fd=directory_fd)
        except (OSError, ValueError):
            return None
        fields.append(f"{info.st_size} {info.st_mtime_ns}")
    return f"plot {fields[0]}\ncoord {fields[1]}\n"


def _record(identity, cube_size):
    return INPUTS_HEADER + f"{identity}cube {cube_size}\n".encode()


def read_record(cube, directory_fd):
    """The bytes of CUBE's record, or None when it has none of the batch's own."""
    try:
        fd = os.open(cube + INPUTS_ENDING, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC,
                     dir_fd=directory_fd)
    except OSError:
        return None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        data = os.pread(fd, 4096, 0)
    finally:
        os.close(fd)
    return data if data.startswith(INPUTS_HEADER) else None


# A cube's state, as cube_state tells it.
UP_TO_DATE, NO_CUBE, STALE, NO_RECORD, CANNOT_TELL = "up to date", "no cube", "stale", "no record", "cannot tell"
# The lines of a record, after its header, and what a difference in each says.
RECORD_LINES = (("plot", "its plot file changed since the cube was made"),
                ("coord", "coord changed since the cube was made"), ("cube", "the cube was changed after it was made"))


def cube_state(cube, name, directory_fd):
    """(state, what it means) of CUBE for the plot file NAME: UP_TO_DATE
    only when CUBE, a regular file (not a link, not a directory), was made
    from the plot file and coord as they are now.  What a run converts and
    what --check reports are both decided here."""
    info, missing = _cube_file(cube, directory_fd)
    if missing:
        return missing
    identity = input_identity(name, directory_fd)
    if identity is None:
        return CANNOT_TELL, "cannot reach the plot file or coord"
    record = read_record(cube, directory_fd)
    expected = _record(identity, info.st_size)
    if record == expected:
        return UP_TO_DATE, ""
    if record is None:
        return _unread_record(cube, directory_fd)
    made, now = record.splitlines()[1:], expected.splitlines()[1:]
    changed = [what for number, (_, what) in enumerate(RECORD_LINES)
               if number >= len(made) or made[number] != now[number]]
    return STALE, "; ".join(changed) or "its record is of other inputs"


def _cube_file(cube, directory_fd):
    """(CUBE's status, None), or (None, the state of a cube that is not a
    regular file there)."""
    try:
        info = os.stat(cube, dir_fd=directory_fd, follow_symlinks=False)
    except FileNotFoundError:
        return None, (NO_CUBE, "")
    except OSError as error:
        return None, (CANNOT_TELL, f"cannot reach {escaped(cube)}: {error.strerror}")
    if not stat.S_ISREG(info.st_mode):
        return None, (NO_CUBE, f"{escaped(cube)} is there and not a regular file")
    return info, None


def _unread_record(cube, directory_fd):
    """The state of a cube whose record read_record did not take: none,
    one not the batch's own, or one that cannot be read."""
    record = cube + INPUTS_ENDING
    try:
        info = os.stat(record, dir_fd=directory_fd, follow_symlinks=False)
        if stat.S_ISREG(info.st_mode):
            os.close(os.open(record, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=directory_fd))
    except FileNotFoundError:
        return NO_RECORD, f"a cube without its record {escaped(record)}: not known to be made from these inputs"
    except OSError as error:
        return CANNOT_TELL, f"cannot read {escaped(record)}: {error.strerror}"
    return NO_RECORD, f"{escaped(record)} is not the batch's record: the cube is not known to be made from these inputs"


def up_to_date(cube, name, directory_fd):
    """Whether CUBE was made from the plot file NAME and coord as they are now."""
    return cube_state(cube, name, directory_fd)[0] == UP_TO_DATE


def write_record(cube, identity, cube_size, directory_fd):
    """Writes CUBE's record (whole, in one rename), unless a file of that
    name not the batch's own is there; the cube is then never seen up to date."""
    name = cube + INPUTS_ENDING
    try:
        os.stat(name, dir_fd=directory_fd, follow_symlinks=False)
    except FileNotFoundError:
        pass
    except OSError:
        return
    else:
        if read_record(cube, directory_fd) is None:
            return
    record = Output.create(directory_fd, name)
    try:
        data = _record(identity, cube_size)
        while data:
            data = data[os.write(record.fd, data):]
        record.commit(name)
    finally:
        record.discard()


def kept_cube_note(cube, name, directory_fd):
    """What a failure line says of the CUBE it keeps: that it is no regular
    file (a folder of that name), or stale (not made from these inputs)."""
    try:
        mode = os.stat(cube, dir_fd=directory_fd).st_mode
    except OSError:
        return ""
    if not stat.S_ISREG(mode):
        return f" [{escaped(cube)} is there and not a regular file]"
    if up_to_date(cube, name, directory_fd):
        return ""
    return f" [the existing {escaped(cube)} is stale: not made from these inputs]"
