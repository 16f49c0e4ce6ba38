"""Whether a cube is up to date: made from the bytes its plot file and coord
hold now.  Each cube put in place gets a small record beside it,
NAME.cube.inputs (NAME.cube.gz.inputs, ...), of the plot file and coord it
was made from (of what a link names): size, modification time, inode and
status change time to the nanosecond, and a SHA-256 of the content; the
cube's size; and the file system's clock when those contents were known
(checked).

The status data decides where it proves that nothing changed: the same
inode with the same size and times, its status change time older than
the record's clock (a write would have moved it past that).  Where it
cannot tell (the inode or status change time differs: a copy, chmod,
chown, cp -al, a tar or rsync round trip; or a status change in the same
clock tick as the check, where a later write would not show), the content
decides: the same hash is up to date, and the record is written again
with the new status data, so that the next run needs no reading.  A
different size or modification time is another file, or a written one:
out of date (so touch of an input converts it again, as make does).

So chmod, chown, cp -a, cp -al, rsync -a, tar --format=posix, a folder
moved whole and clocks skewed either way reconvert nothing, while another
plot file copied over the input with its size and time (cp -p, from a
sibling calculation, whole seconds as a default tar gives) does.  A file
beside the cube, rather than an extended attribute, travels with every
copy; a cube without its record (or with one of another version) is
converted again.  A record the batch cannot read (another user's, umask
077) leaves the question open: the batch says so rather than calling the
cube stale."""

import contextlib
import errno
import hashlib
import os
import stat

from .directory_files import INPUTS_ENDING, keep_access
from .messages import SHORTAGE_ERRNOS, escaped, shortage
from .temporary_files import Output

# The record's first line: what marks it as the batch's own to replace
# (a record of any version), and this version's.
RECORD_PREFIX = b"gridmorph-batch inputs "
INPUTS_HEADER = RECORD_PREFIX + b"2\n"
# The first version's: sizes and modification times alone.
FIRST_HEADER = RECORD_PREFIX + b"1\n"
# How much of a record is read (it holds a few short lines).
RECORD_BYTES = 4096
# The inputs a cube is made from, in the record's order.
INPUT_KINDS = ("plot", "coord")
# How much of an input is read at a time for its hash.
HASH_CHUNK = 1 << 20


def status_data(name, directory_fd):
    """(size, modification time, inode, status change time) of NAME
    (followed if a link), or None when it cannot be reached."""
    try:
        info = os.stat(name, dir_fd=directory_fd)
    except (OSError, ValueError):
        return None
    return info.st_size, info.st_mtime_ns, info.st_ino, info.st_ctime_ns


def input_status(name, directory_fd):
    """The status data of the plot file NAME and of coord; None where one
    cannot be reached."""
    data = tuple(status_data(path, directory_fd) for path in (name, "coord"))
    return None if None in data else data


def content_hash(name, directory_fd):
    """The SHA-256 (hex) of NAME's content, or None when it cannot be read."""
    digest = hashlib.sha256()
    buffer = bytearray(HASH_CHUNK)
    view = memoryview(buffer)
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC, dir_fd=directory_fd)
    except (OSError, ValueError):
        return None
    try:
        while True:
            count = os.readv(fd, [buffer])
            if not count:
                return digest.hexdigest()
            digest.update(view[:count])
    except OSError:
        return None
    finally:
        os.close(fd)


def input_hashes(name, directory_fd):
    """The hashes of the plot file NAME and of coord; None where one cannot be read."""
    hashes = tuple(content_hash(path, directory_fd) for path in (name, "coord"))
    return None if None in hashes else hashes


def racy(status, clock):
    """Whether STATUS (an input's status data) changed in the clock tick
    CLOCK (ns) or later: a write in that tick would leave it as it is.
    (Every write moves the status change time to the clock's; no call sets
    it otherwise.)"""
    return status[3] >= clock


class Record:  # pylint: disable=too-few-public-methods  # a record, nothing more
    """What a cube was made from: each input's status data and hash, the
    cube's size, and the clock when those contents were known."""

    def __init__(self, inputs, hashes, cube_size, checked):
        self.inputs, self.hashes, self.cube_size, self.checked = inputs, hashes, cube_size, checked

    def encode(self):
        """The record's bytes."""
        lines = [f"{kind} {' '.join(map(str, status))} {digest}"
                 for kind, status, digest in zip(INPUT_KINDS, self.inputs, self.hashes)]
        return INPUTS_HEADER + "".join(line + "\n" for line in
                                       [*lines, f"cube {self.cube_size}", f"checked {self.checked}"]).encode()

    @classmethod
    def decode(cls, data):
        """The Record of DATA, or None when it is no record.  A record of
        the first version (sizes and modification times) has None for the
        inodes, status change times, hashes and clock."""
        first = data.startswith(FIRST_HEADER)
        if not first and not data.startswith(INPUTS_HEADER):
            return None
        try:
            lines = [line.split() for line in data[len(INPUTS_HEADER):].decode("ascii").splitlines()]
            kinds = [line[0] for line in lines]
            if kinds != [*INPUT_KINDS, "cube"] + ([] if first else ["checked"]) or \
                    any(len(line) != (3 if first else 6) for line in lines[:2]):
                return None
            inputs = tuple(tuple(int(field) for field in line[1:5]) + (None, None) * first for line in lines[:2])
            if first:
                return cls(inputs, None, int(lines[2][1]), None)
            return cls(inputs, tuple(line[5] for line in lines[:2]), int(lines[2][1]), int(lines[3][1]))
        except (ValueError, IndexError):
            return None


class Unreadable(Exception):
    """A record is there that the batch cannot read: whether the cube is up
    to date cannot be told.  Its text says why."""


def read_record(cube, directory_fd):
    """CUBE's Record; None when it has none of the batch's own; Unreadable
    when one is there that cannot be read (OSError where a limit of the
    machine keeps the batch from opening it)."""
    name = cube + INPUTS_ENDING
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=directory_fd)
    except FileNotFoundError:
        return None
    except OSError as error:
        if error.errno == errno.ELOOP:  # a link: not the batch's own
            return None
        if error.errno in SHORTAGE_ERRNOS:
            raise  # the batch's own limit: no word on the record
        raise Unreadable(f"its record {escaped(name)} cannot be read ({error.strerror})") from error
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        data = os.pread(fd, RECORD_BYTES, 0)
    except OSError as error:
        raise Unreadable(f"its record {escaped(name)} cannot be read ({error.strerror})") from error
    finally:
        os.close(fd)
    return Record.decode(data)


def is_own_record(cube, directory_fd):
    """Whether CUBE's record name may be replaced: nothing there, or a
    regular file starting as a record of any version.  PermissionError
    where a file is there that this user cannot read: whose it is cannot be
    told, and a cube beside it would stand with another's record."""
    name = cube + INPUTS_ENDING
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=directory_fd)
    except FileNotFoundError:
        return True
    except PermissionError as error:
        raise PermissionError(error.errno, f"the one there cannot be read ({error.strerror})") from error
    except OSError:
        return False
    try:
        return stat.S_ISREG(os.fstat(fd).st_mode) and os.pread(fd, len(RECORD_PREFIX), 0) == RECORD_PREFIX
    finally:
        os.close(fd)


class PendingRecord:
    """A record being made: its file created first, whose time is the clock
    before the inputs are hashed (the record's checked), then written (before
    a new cube is put in place, so that a full file system fails it while
    the cube is not yet there) and put in place once the cube is."""

    def __init__(self, cube, directory_fd):
        """OSError when the file cannot be made (a folder this user may not
        write, a limit of the machine)."""
        self.cube, self.directory_fd = cube, directory_fd
        self.output = Output.create(directory_fd, cube + INPUTS_ENDING)
        self.checked = self.output.began

    def write(self, inputs, hashes, cube_size):
        """Writes the record's content; whether it is to be put in place:
        not where a file of that name not the batch's own is there (the cube
        is then never seen up to date).  OSError where it cannot be written
        or one there cannot be read."""
        if not is_own_record(self.cube, self.directory_fd):
            return False
        data = Record(inputs, hashes, cube_size, self.checked).encode()
        while data:
            data = data[os.write(self.output.fd, data):]
        # Readable by whoever may read the cube (a cube converted again
        # keeps its permissions; the umask of this run is not the folder's).
        keep_access(self.cube, self.directory_fd, self.output.fd)
        return True

    def place(self):
        """Puts the written record in place."""
        try:
            self.output.commit(self.cube + INPUTS_ENDING)
        finally:
            self.output.discard()

    def commit(self, inputs, hashes, cube_size):
        """Writes the record and puts it in place (see write)."""
        try:
            if self.write(inputs, hashes, cube_size):
                self.place()
        finally:
            self.output.discard()

    def discard(self):
        """The record not made after all."""
        self.output.discard()


# A cube's state, as cube_state tells it.
UP_TO_DATE, NO_CUBE, STALE, NO_RECORD, CANNOT_TELL = "up to date", "no cube", "stale", "no record", "cannot tell"
# What a change of each input says.
CHANGED = {"plot": "its plot file changed since the cube was made", "coord": "coord changed since the cube was made"}


def cube_state(cube, name, directory_fd, refresh=False):
    """(state, what it means) of CUBE for the plot file NAME: UP_TO_DATE
    only when CUBE, a regular file (not a link, not a directory), was made
    from the bytes the plot file and coord hold now; CANNOT_TELL where a
    record is there that cannot be read.  With REFRESH, a cube found up to
    date by its inputs' content is given a record of their status data now
    (where the batch may write it).  What a run converts (with REFRESH) and
    what --check reports (without: it writes nothing) are both decided here."""
    info, record, missing = _cube_and_record(cube, directory_fd)
    if missing:
        return missing
    now = input_status(name, directory_fd)
    if now is None:
        return STALE, "the plot file or coord cannot be reached now"
    return _status_state(record, now, info.st_size) or \
        _content_state(cube, name, directory_fd, record, (now, info.st_size) if refresh else None)


def _cube_and_record(cube, directory_fd):
    """(CUBE's status, its Record, None), or (None, None, the state of a
    cube that is missing, no regular file, or without a record it can read)."""
    try:
        info = os.stat(cube, dir_fd=directory_fd, follow_symlinks=False)
        record = read_record(cube, directory_fd) if stat.S_ISREG(info.st_mode) else None
    except FileNotFoundError:
        return None, None, (NO_CUBE, "")
    except OSError as error:
        return None, None, (NO_CUBE, f"cannot reach {escaped(cube)}: {error.strerror}")
    except Unreadable as error:
        return None, None, (CANNOT_TELL, f"whether {escaped(cube)} is up to date cannot be told: {error}")
    if not stat.S_ISREG(info.st_mode):
        return None, None, (NO_CUBE, f"{escaped(cube)} is there and not a regular file")
    if record is None:
        return None, None, _no_record(cube, directory_fd)
    return info, record, None


def _status_state(record, now, cube_size):
    """The state the inputs' status data NOW tells against the RECORD, or
    None where it cannot tell (the content decides)."""
    changed = [CHANGED[kind] for kind, was, status in zip(INPUT_KINDS, record.inputs, now)
               if (was[0], was[1]) != (status[0], status[1])]  # another size or time: written, or another file
    if record.cube_size != cube_size:
        changed.append("the cube was changed after it was made")
    if changed:
        return STALE, "; ".join(changed)
    if record.hashes is None:
        # A first version's record: up to date where the times are not
        # whole seconds (what another file copied with its time may share).
        if all(status[1] % 1_000_000_000 for status in now):
            return UP_TO_DATE, ""
        return STALE, "its record is of an older version, and its inputs' times are whole seconds"
    if all((was[2], was[3]) == (status[2], status[3]) and not racy(status, record.checked)
           for was, status in zip(record.inputs, now)):
        return UP_TO_DATE, ""
    return None


def _no_record(cube, directory_fd):
    """The state of a cube without a record of the batch's own (of this version)."""
    record = cube + INPUTS_ENDING
    try:
        os.stat(record, dir_fd=directory_fd, follow_symlinks=False)
    except FileNotFoundError:
        return NO_RECORD, f"a cube without its record {escaped(record)}: not known to be made from these inputs"
    except OSError:
        pass
    return NO_RECORD, (f"{escaped(record)} is not the batch's record (or of another version):"
                       " the cube is not known to be made from these inputs")


def _content_state(cube, name, directory_fd, record, refresh):
    """The state of a cube whose inputs' status data cannot prove them
    unchanged: decided by whether they hold the bytes the RECORD's hashes
    say; where they do and REFRESH is (the inputs' status data, the cube's
    size), the record is written again with that status data, its clock
    taken before the hashes."""
    pending = None
    if refresh is not None:
        with contextlib.suppress(OSError):
            pending = PendingRecord(cube, directory_fd)
    try:
        hashes = input_hashes(name, directory_fd)
        if hashes is None:
            return STALE, "the plot file or coord cannot be read now"
        if hashes != record.hashes:
            return STALE, "; ".join(CHANGED[kind] for kind, was, digest in zip(INPUT_KINDS, record.hashes, hashes)
                                    if was != digest)
        now, cube_size = refresh or (None, None)
        if pending is not None and input_status(name, directory_fd) == now:
            with contextlib.suppress(OSError):
                pending.commit(now, hashes, cube_size)
        return UP_TO_DATE, ""
    finally:
        if pending is not None:
            pending.discard()


def up_to_date(cube, name, directory_fd, refresh=False):
    """Whether CUBE was made from the bytes the plot file NAME and coord
    hold now (cube_state): True, False, or (a record there that cannot be
    read) the text saying why it cannot be told."""
    state, detail = cube_state(cube, name, directory_fd, refresh)
    return True if state == UP_TO_DATE else detail if state == CANNOT_TELL else False


def kept_cube_note(cube, name, directory_fd):
    """What a failure line says of the CUBE it keeps: that it is no regular
    file (a folder of that name), stale (its record names other inputs), or
    that whether it is cannot be told (no record, one that cannot be read,
    or a limit of the machine keeps the batch from reading it)."""
    try:
        mode = os.stat(cube, dir_fd=directory_fd).st_mode
    except OSError:
        return ""
    if not stat.S_ISREG(mode):
        return f" [{escaped(cube)} is there and not a regular file]"
    fresh = _unrecorded(cube, directory_fd) or up_to_date(cube, name, directory_fd)
    if fresh is True:
        return ""
    if fresh is False:
        return f" [the existing {escaped(cube)} is stale: not made from these inputs]"
    return f" [{fresh}]"


def _unrecorded(cube, directory_fd):
    """Why whether CUBE is up to date cannot be told for want of a record
    (none, or a limit of the machine keeps the batch from reading it), or
    None.  A cube without its record (put in place by hand, or by a run
    that could not write the record) may be up to date or not: only one
    whose record names other inputs is known to be stale."""
    cannot_tell = f"whether {escaped(cube)} is up to date cannot be told"
    try:
        if read_record(cube, directory_fd) is None:
            return f"{cannot_tell}: it has no record {escaped(cube + INPUTS_ENDING)}"
    except Unreadable:
        pass  # up_to_date says why
    except OSError as error:  # the batch's own limit: no word on the record
        return f"{cannot_tell}: {shortage(error)}"
    return None
