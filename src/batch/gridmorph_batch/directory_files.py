"""A plot file's directory as the batch sees it: the path's parts, the names
a conversion writes for a stem, the directory opened (however long its path),
and the state of the files there that decide whether a cube is up to date."""

import contextlib
import errno
import os
import stat

from .compression import COMPRESSORS
from .messages import SHORTAGE_ERRNOS, escaped
from .shared_facts import CANNOT_WRITE, NOT_FOUND

# Every output a run writes for a stem: the cube with each ending, failed or not.
OUTPUT_ENDINGS = [".cube" + ending + failed for ending in ["", *COMPRESSORS.values()] for failed in ["", ".failed"]]


def record_ending(ending):
    """The ending of the failure record of the cube kind ENDING: NAME.err
    for a plain cube, NAME.cube.gz.err (.xz.err, .zst.err) for a compressed
    one, so that each kind's standing failure has a record of its own."""
    return ".cube" + ending + ".err" if ending else ".err"


# The ending of the record of what a cube was made from (see freshness).
INPUTS_ENDING = ".inputs"
# Every name a run writes for a stem: outputs, failure records, and the
# records of what each cube was made from.
WRITTEN_ENDINGS = OUTPUT_ENDINGS + [record_ending(ending) for ending in ["", *COMPRESSORS.values()]] + \
    [".cube" + ending + INPUTS_ENDING for ending in ["", *COMPRESSORS.values()]]


def written_names(stem):
    """The names a conversion of a plot file of this stem may write."""
    return [stem + ending for ending in WRITTEN_ENDINGS]


DIRECTORY_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC


def split_plot_path(path):
    """(directory, name, stem) of a plot file path: NAME.cube's stem is the
    name without its last ending (the whole name when nothing is left)."""
    directory, slash, name = path.rpartition("/")
    if not slash:
        directory = "."
    elif not directory:
        directory = "/"
    stem = name.rpartition(".")[0] or name
    return directory, name, stem


def open_directory(path):
    """An open descriptor of the directory PATH; a path longer than the
    system takes at once (PATH_MAX) is opened a component at a time."""
    try:
        return os.open(path, DIRECTORY_FLAGS)
    except OSError as error:
        if error.errno != errno.ENAMETOOLONG:
            raise
    fd = os.open("/" if path.startswith("/") else ".", DIRECTORY_FLAGS)
    try:
        for part in path.split("/"):
            if part:
                inner = os.open(part, DIRECTORY_FLAGS, dir_fd=fd)
                os.close(fd)
                fd = inner
    except OSError:
        os.close(fd)
        raise
    return fd


def directory_problem(directory, error, where=""):
    """What could not be done with DIRECTORY, opened with ERROR: entered, or
    (a folder that can be entered and not read, mode 311) listed; WHERE
    names a worker's host."""
    shown = escaped(directory) + where
    if error.errno == errno.EACCES and os.access(directory or ".", os.X_OK):
        return f"cannot read the directory {shown} (it can be entered, not listed): {error.strerror}"
    return f"cannot enter the directory {shown}: {error.strerror}"


def open_plot(name, directory_fd):
    """The plot file NAME opened for reading, as a conversion opens it."""
    return os.open(name, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC, dir_fd=directory_fd)


def unopened_message(error):
    """The failure's words for a plot file that open_plot could not open."""
    return f"cannot open the plot file: {error.strerror}"


def cube_obstacle(cube, directory_fd):
    """(status, message) where a CUBE is there that a conversion may not
    replace: a directory so named, or another user's file this one may not
    write (though the directory would let the rename replace it); None
    otherwise."""
    try:
        mode = os.stat(cube, dir_fd=directory_fd, follow_symlinks=False).st_mode
    except OSError:
        return None
    if stat.S_ISDIR(mode):  # the rename over it would fail so
        return CANNOT_WRITE, f"cannot write {escaped(cube)}: {os.strerror(errno.EISDIR)}"
    if stat.S_ISREG(mode) and not os.access(cube, os.W_OK, dir_fd=directory_fd):
        return CANNOT_WRITE, f"{escaped(cube)} is there and not writable: left as it is"
    return None


def missing_plot(name, directory_fd):
    """(status, message) telling why NAME (followed if a link) cannot be a
    plot file of the directory, or None when it can."""
    try:
        mode = os.stat(name, dir_fd=directory_fd).st_mode
    except (FileNotFoundError, NotADirectoryError, ValueError):
        return NOT_FOUND, "no such plot file"
    except OSError as error:
        return CANNOT_WRITE, f"cannot reach the plot file: {error.strerror}"
    return (NOT_FOUND, "a directory, not a plot file") if stat.S_ISDIR(mode) else None


def unusable_coord(directory_fd):
    """Why the directory's coord cannot be read ("coord not found", "coord
    unreadable: ..."), or None.  Checked before gridmorph runs, which would
    create a missing coord, through a dangling link too: outside the folder."""
    try:
        info = os.stat("coord", dir_fd=directory_fd)
    except FileNotFoundError:
        try:
            os.stat("coord", dir_fd=directory_fd, follow_symlinks=False)
        except OSError:
            return "coord not found"
        return "coord not found (a symbolic link to a missing file)"
    except OSError as error:
        return f"coord unreadable: {error.strerror}"
    if not stat.S_ISREG(info.st_mode):
        return "coord unreadable: not a regular file"
    try:
        os.close(os.open("coord", os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC, dir_fd=directory_fd))
    except OSError as error:
        if error.errno in SHORTAGE_ERRNOS:
            raise  # the batch's own limit, not the coord's fault
        return f"coord unreadable: {error.strerror}"
    return None


def remove_quietly(name, directory_fd):
    """Removes NAME if it is there."""
    with contextlib.suppress(OSError):
        os.unlink(name, dir_fd=directory_fd)


def modified(name, directory_fd, follow=True, regular=False):
    """NAME's modification time in nanoseconds (of what a link names, with
    FOLLOW); None when it is missing, or not a plain file with REGULAR."""
    try:
        info = os.stat(name, dir_fd=directory_fd, follow_symlinks=follow)
    except OSError:
        return None
    return None if regular and not stat.S_ISREG(info.st_mode) else info.st_mtime_ns


def input_state(name, directory_fd):
    """What changes when the plot file NAME or its coord is written,
    replaced or linked elsewhere: each one's identity, size and times, of a
    link and of what it names (None where missing)."""
    state = []
    for path in (name, "coord"):
        for follow in (False, True):
            try:
                info = os.stat(path, dir_fd=directory_fd, follow_symlinks=follow)
            except OSError:
                state.append(None)
                continue
            state.append((info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns, info.st_ctime_ns))
    return state


# The access ACL of a file (Linux), beside its permission bits.
ACCESS_ACL = "system.posix_acl_access"


def keep_access(name, directory_fd, fd):
    """Gives the file FD the permission bits, group and access ACL of the
    regular file NAME it replaces, as writing into NAME would keep them (the
    group and ACL where the user may give them): a grant or a denial made
    for one colleague outlives the conversion."""
    try:
        info = os.stat(name, dir_fd=directory_fd, follow_symlinks=False)
    except OSError:
        return
    if not stat.S_ISREG(info.st_mode):
        return
    with contextlib.suppress(OSError):
        os.fchown(fd, -1, info.st_gid)
    os.fchmod(fd, stat.S_IMODE(info.st_mode) & 0o777)
    if hasattr(os, "getxattr"):
        with contextlib.suppress(OSError):  # no ACL, or none on this file system
            acl = os.getxattr(f"/proc/self/fd/{directory_fd}/{name}", ACCESS_ACL, follow_symlinks=False)
            os.setxattr(fd, ACCESS_ACL, acl)
