"""A plot file's failure records, one for each kind of cube (NAME.err,
NAME.cube.gz.err, ...), and the failed outputs beside them: when they are
the batch's own to write, replace and remove, and how they are written."""

import contextlib
import os
import stat

from .directory_files import open_directory, record_ending, remove_quietly, split_plot_path
from .messages import escaped
from .temporary_files import Output

# The first line of every failure record the batch writes: what marks it as
# the batch's own, to replace or remove.
RECORD_MARK = b"gridmorph-batch: "


class FailureRecords:
    """The failure record of a plot file's cube of one kind (NAME.err for a
    plain cube, NAME.cube.EXT.err for a compressed one) and that kind's
    failed output, NAME.cube[.EXT].failed.  The record is the batch's own
    when it starts with RECORD_MARK, or where there is none; the failed
    output is its own unless it is not a regular file, a listed plot file,
    or beside a record that is not the batch's.  What is not its own (a
    user's file of that name, a link, a plot file) is never written,
    replaced or removed; so a failed output left after the user deleted the
    records is replaced by the next failure's and removed once the file
    converts."""

    def __init__(self, stem, directory_fd, settings):
        self.directory_fd, self.listed = directory_fd, settings.listed
        self.err = stem + record_ending(settings.compression.ending)
        self.output = stem + ".cube" + settings.compression.ending + ".failed"

    def own(self):
        """Whether the record may be written, replaced and removed."""
        try:
            info = os.stat(self.err, dir_fd=self.directory_fd, follow_symlinks=False)
        except FileNotFoundError:
            return True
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

    def own_output(self):
        """Whether the failed output may be written, replaced and removed."""
        try:
            info = os.stat(self.output, dir_fd=self.directory_fd, follow_symlinks=False)
        except FileNotFoundError:
            return self.own()
        except OSError:
            return False
        return stat.S_ISREG(info.st_mode) and (info.st_dev, info.st_ino) not in self.listed and self.own()

    def remove_output(self):
        """Removes the failed output, where it is the batch's own."""
        if self.own_output():
            remove_quietly(self.output, self.directory_fd)

    def clear(self):
        """Removes the record and the failed output, where they are the batch's own."""
        self.remove_output()
        if self.own():
            remove_quietly(self.err, self.directory_fd)

    def write(self, headline, text, output=None):
        """Writes the record (HEADLINE after the mark, then TEXT), whole and
        in one rename, then gives OUTPUT the failed output's name; None when
        done, else why not: the record is not the batch's own, or cannot be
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
        if output is not None and self.own_output():
            remove_quietly(self.output, self.directory_fd)
            with contextlib.suppress(OSError):
                output.commit(self.output)
        return None


def record_failure(plot, status, message, settings):
    """Writes the plot file's failure record for a failure found outside its
    conversion, where the record is the batch's own (best effort)."""
    directory, _, stem = split_plot_path(plot)
    try:
        directory_fd = open_directory(directory)
    except OSError:
        return
    try:
        FailureRecords(stem, directory_fd, settings).write(f"{escaped(plot)} failed (status {status})", message + "\n")
    finally:
        os.close(directory_fd)
