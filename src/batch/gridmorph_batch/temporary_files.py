"""The files a run writes before they have their names: an unnamed O_TMPFILE,
or where a file system has none, a locked name
FINAL.partial-gridmorph-batch-HOST-PID-N; and the sweep that removes what
dead runs left of those names (never a live run's, never a user's file)."""

import collections
import contextlib
import errno
import fcntl
import os
import re

from .directory_files import open_directory, split_plot_path, written_names
from .outcomes import HOST

# A temporary name is FINAL.partial-gridmorph-batch-HOST-PID-N: the mark
# and that exact tag tell it from a user's file, which a sweep never takes.
PARTIAL_MARK = ".partial-gridmorph-batch-"
PARTIAL_TAG = re.compile(r"[A-Za-z0-9.-]{1,64}-[1-9][0-9]{0,9}-[1-9][0-9]{0,19}")
# The longest file name (bytes); a temporary name that would be longer has
# its head (the final name) cut so that it fits.
NAME_MAX = 255
# The host as a temporary name carries it: what PARTIAL_TAG takes.
PARTIAL_HOST = re.sub(r"[^A-Za-z0-9.-]", "-", HOST)[:64] or "host"


class Output:
    """A file being written in a directory that no other run can take for
    its own: an unnamed O_TMPFILE where the file system allows it, else a
    name NAME.partial-gridmorph-batch-HOST-PID-N created exclusively; locked (flock) from
    before it has a name until it is renamed or closed."""

    counter = 0

    def __init__(self, directory_fd):
        """DIRECTORY_FD None: the current directory, where the file gets a
        name at once (linking an unnamed file in takes a directory's
        descriptor, which a low descriptor limit may not leave)."""
        self.directory_fd = directory_fd
        self.name = None
        self.began = None  # the file's first modification time (ns)
        self.fd = None
        if directory_fd is None:
            return
        try:
            self.fd = os.open(".", os.O_TMPFILE | os.O_RDWR | os.O_CLOEXEC, 0o666, dir_fd=directory_fd)
            fcntl.flock(self.fd, fcntl.LOCK_EX)
        except OSError as error:
            if self.fd is not None:
                os.close(self.fd)  # the lock refused (a folder that allows none)
                self.fd = None
            if error.errno not in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL):
                raise

    @classmethod
    def create(cls, directory_fd, final):
        """An Output in the directory, for a file to be named FINAL."""
        output = cls(directory_fd)
        if output.fd is None:
            output.open_named(final)
        output.began = os.fstat(output.fd).st_mtime_ns
        return output

    def _partial_name(self, final):
        Output.counter += 1
        tail = os.fsencode(f"{PARTIAL_MARK}{PARTIAL_HOST}-{os.getpid()}-{Output.counter}")
        return os.fsdecode(os.fsencode(final)[:NAME_MAX - len(tail)] + tail)

    def open_named(self, final):
        """Without O_TMPFILE: an exclusive name, locked, and checked to be
        still this file's (a sweep may remove it before the lock is taken)."""
        while True:
            name = self._partial_name(final)
            fd = os.open(name, os.O_CREAT | os.O_EXCL | os.O_RDWR | os.O_CLOEXEC, 0o666, dir_fd=self.directory_fd)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX)
            except OSError:
                os.close(fd)
                os.unlink(name, dir_fd=self.directory_fd)
                raise
            with contextlib.suppress(FileNotFoundError):
                if os.stat(name, dir_fd=self.directory_fd, follow_symlinks=False).st_ino == os.fstat(fd).st_ino:
                    self.fd, self.name = fd, name
                    return
            os.close(fd)

    def commit(self, final):
        """Gives the file the name FINAL (replacing what had it), atomically."""
        if self.name is None:
            name = self._partial_name(final)
            os.link(f"/proc/self/fd/{self.fd}", name, dst_dir_fd=self.directory_fd, follow_symlinks=True)
            self.name = name
        try:
            os.rename(self.name, final, src_dir_fd=self.directory_fd, dst_dir_fd=self.directory_fd)
        except OSError:
            self.discard()
            raise
        self.name = None

    def discard(self):
        """Removes the file's temporary name, if it has one, and closes it."""
        if self.name is not None:
            with contextlib.suppress(OSError):
                os.unlink(self.name, dir_fd=self.directory_fd)
            self.name = None
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def sweep_leftovers(plots):
    """Removes the temporary files of these plot files' cubes that dead runs
    left: only those whose lock can be taken (a live run holds its own)."""
    names = collections.defaultdict(set)
    for plot in plots:
        directory, name, _ = split_plot_path(plot)
        names[directory].add(name)
    for directory, plot_names in names.items():
        try:
            directory_fd = open_directory(directory)
        except OSError:
            continue
        try:
            sweep_directory(directory_fd, plot_names)
        except OSError:
            pass  # a limit of the machine: the next run sweeps
        finally:
            os.close(directory_fd)


def sweep_directory(directory_fd, plot_names):
    """sweep_leftovers in one directory, for the plot files of these names
    (never one of them, whatever its name)."""
    stems = {split_plot_path(name)[2] for name in plot_names}
    heads = {os.fsencode(name) for stem in stems for name in written_names(stem)}
    for entry in os.scandir(directory_fd):
        raw = os.fsencode(entry.name)
        head, mark, tag = raw.rpartition(os.fsencode(PARTIAL_MARK))
        # A head cut so that the name fits NAME_MAX is a start of a whole one.
        cut = len(raw) == NAME_MAX and head and any(whole.startswith(head) for whole in heads)
        if not mark or (head not in heads and not cut) or not PARTIAL_TAG.fullmatch(os.fsdecode(tag)) \
                or entry.name in plot_names:
            continue
        try:
            fd = os.open(entry.name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=directory_fd)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            if os.stat(entry.name, dir_fd=directory_fd, follow_symlinks=False).st_ino == os.fstat(fd).st_ino:
                os.unlink(entry.name, dir_fd=directory_fd)
        except OSError:
            pass
        finally:
            os.close(fd)
