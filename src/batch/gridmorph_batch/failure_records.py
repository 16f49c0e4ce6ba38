"""A plot file's failure records, NAME.err and NAME.cube*.failed: when they
are the batch's own to write, replace and remove, and how they are written."""

import contextlib
import os
import stat

from .directory_files import OUTPUT_ENDINGS, modified, open_directory, remove_quietly, split_plot_path
from .messages import escaped
from .temporary_files import Output

# The first line of every NAME.err the batch writes: what marks it (and the
# NAME.cube*.failed beside it) as the batch's own, to replace or remove.
RECORD_MARK = b"gridmorph-batch: "


class FailureRecords:
    """A plot file's failure records, NAME.err and NAME.cube*.failed.  They
    are the batch's own only when NAME.err starts with RECORD_MARK, or when
    none of them exists; what is not its own (a user's file of that name, a
    link, a plot file) is never written, replaced or removed."""

    def __init__(self, stem, directory_fd):
        self.stem, self.directory_fd = stem, directory_fd
        self.err = stem + ".err"
        self.outputs = [stem + ending for ending in OUTPUT_ENDINGS if ending.endswith(".failed")]

    def own(self):
        """Whether the records may be written, replaced and removed."""
        try:
            info = os.stat(self.err, dir_fd=self.directory_fd, follow_symlinks=False)
        except FileNotFoundError:
            return not any(modified(name, self.directory_fd, follow=False) for name in self.outputs)
        except OSError:
            return False
        if not stat.S_ISREG(info.st_mode):
            return False
        try:
            fd = os.open(self.err, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=self.directory_fd)
        except OSError:
            return False
        try:
            return os.pread(fd, len(RECORD_MARK), 0) == RECORD_MARK
        finally:
            os.close(fd)

    def remove_outputs(self):
        """Removes the NAME.cube*.failed files (the records' own checked first)."""
        for name in self.outputs:
            remove_quietly(name, self.directory_fd)

    def clear(self):
        """Removes the records, when they are the batch's own."""
        if self.own():
            self.remove_outputs()
            remove_quietly(self.err, self.directory_fd)

    def write(self, headline, text, output=None, final=None):
        """Writes NAME.err (HEADLINE after the mark, then TEXT), whole and
        in one rename, then gives OUTPUT the name FINAL; None when done, else
        why not: the records are not the batch's own, or NAME.err cannot be
        written (on a full file system: then no output is kept either)."""
        if not self.own():
            return "there is one not the batch's own"
        try:
            record = Output.create(self.directory_fd, self.err)
        except OSError as error:
            return f"cannot write it: {error.strerror}"
        try:
            data = RECORD_MARK + headline.encode("utf-8", "surrogateescape") + b"\n" + \
                text.encode("utf-8", "surrogateescape")
            while data:
                data = data[os.write(record.fd, data):]
            record.commit(self.err)
        except OSError as error:
            return f"cannot write it: {error.strerror}"
        finally:
            record.discard()
        if output is not None:
            self.remove_outputs()
            with contextlib.suppress(OSError):
                output.commit(final)
        return None


def record_failure(plot, status, message):
    """Writes the plot file's NAME.err for a failure found outside its
    conversion, where the records are the batch's own (best effort)."""
    directory, _, stem = split_plot_path(plot)
    try:
        directory_fd = open_directory(directory)
    except OSError:
        return
    try:
        FailureRecords(stem, directory_fd).write(f"{escaped(plot)} failed (status {status})", message + "\n")
    finally:
        os.close(directory_fd)
