"""A plot file's failure records, one for each kind of cube (NAME.err,
NAME.cube.gz.err, ...), and the failed outputs beside them: when they are
the batch's own to write, replace and remove, and how they are written."""

import contextlib
import errno
import os
import stat

from .directory_files import open_directory, record_ending, remove_quietly, split_plot_path
from .messages import SHORTAGE_ERRNOS, escaped, refusal, shortage
from .temporary_files import Output

# The first line of every failure record the batch writes: what marks it as
# the batch's own, to replace or remove.
RECORD_MARK = b"gridmorph-batch: "
# The second line of a record whose failure's output the batch kept: what
# marks that failed output as the batch's own.
KEPT_LINE = "what gridmorph wrote is kept as {}"
# Why a record there is not replaced: the batch did not write it.
NOT_OWN = "there is one not the batch's own"
# How much of a record is read to find its first two lines.
RECORD_HEAD_BYTES = 8192


class FailureRecords:
    """The failure record of a plot file's cube of one kind (NAME.err for a
    plain cube, NAME.cube.EXT.err for a compressed one) and that kind's
    failed output, NAME.cube[.EXT].failed.  The record is the batch's own
    when it starts with RECORD_MARK, or where there is none.  The failed
    output is its own only where the record is and names it as kept (its
    second line, KEPT_LINE), and it is a regular file that is no listed
    plot file.  What is not its own (a user's file of that name, a link, a
    plot file, a failed output left after the user deleted its record) is
    never written, replaced or removed: the batch cannot tell it from the
    user's own."""

    def __init__(self, stem, directory_fd, settings):
        self.directory_fd, self.listed = directory_fd, settings.listed
        self.err = stem + record_ending(settings.compression.ending)
        self.output = stem + ".cube" + settings.compression.ending + ".failed"

    def _head(self):
        """The first bytes of the record; b"" where there is none; None where
        it is no regular file (a link, a folder); OSError where it cannot be
        read (another user's, umask 077: whose it is cannot be told) or a
        limit of the machine keeps the batch from opening it."""
        try:
            fd = os.open(self.err, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=self.directory_fd)
        except FileNotFoundError:
            return b""
        except OSError as error:
            if error.errno == errno.ELOOP:
                return None  # a link: never the batch's own
            raise
        try:
            return os.pread(fd, RECORD_HEAD_BYTES, 0) if stat.S_ISREG(os.fstat(fd).st_mode) else None
        finally:
            os.close(fd)

    def _not_own(self):
        """Why the record may not be written, replaced or removed: NOT_OWN, or
        "cannot be read (REASON)" (whose it is cannot be told); None where
        it may; OSError where a limit of the machine keeps the batch from
        looking."""
        try:
            head = self._head()
        except OSError as error:
            if error.errno in SHORTAGE_ERRNOS:
                raise  # the batch's own limit: no word on whose the record is
            return f"cannot be read ({error.strerror})"
        if head is not None and (head == b"" or head.startswith(RECORD_MARK)):
            return None
        return NOT_OWN

    def own(self):
        """Whether the record may be written, replaced and removed."""
        return self._not_own() is None

    def _kept_line(self):
        return RECORD_MARK + KEPT_LINE.format(escaped(self.output)).encode("utf-8", "surrogateescape")

    def own_output(self):
        """Whether the failed output may be written, replaced and removed:
        where there is none, whether the record is the batch's own; where
        there is one, whether that record names it as kept."""
        try:
            info = os.stat(self.output, dir_fd=self.directory_fd, follow_symlinks=False)
        except FileNotFoundError:
            return self.own()
        except OSError:
            return False
        if not stat.S_ISREG(info.st_mode) or (info.st_dev, info.st_ino) in self.listed:
            return False
        try:
            head = self._head()
        except OSError:
            return False
        return bool(head) and head.startswith(RECORD_MARK) and head.split(b"\n")[1:2] == [self._kept_line()]

    def remove_output(self):
        """Removes the failed output, where it is the batch's own (as far as
        the batch can tell)."""
        with contextlib.suppress(OSError):
            if self.own_output():
                remove_quietly(self.output, self.directory_fd)

    def clear(self):
        """Removes the record and the failed output, where they are the
        batch's own; what a success says of a record left standing that
        may be the batch's own but cannot be read (empty where none is)."""
        self.remove_output()
        try:
            why = self._not_own()
        except OSError:
            return ""
        if why is None:
            remove_quietly(self.err, self.directory_fd)
        elif why != NOT_OWN:  # perhaps an earlier run's failure: the user is told it stands
            return f"{escaped(self.err)} is left: it {why}"
        return ""

    def _write(self, data):
        """The record, DATA, written whole and put in place by one rename."""
        record = Output.create(self.directory_fd, self.err)
        try:
            while data:
                data = data[os.write(record.fd, data):]
            record.commit(self.err)
        finally:
            record.discard()

    def write(self, headline, text, output=None):
        """Writes the record (HEADLINE after the mark, then TEXT), whole and
        in one rename, then gives OUTPUT the failed output's name where that
        is the batch's to give; what the failure line adds (empty, or why no
        record was written: the record is not the batch's own, or cannot be
        written, as on a full file system, when no output is kept either;
        or why OUTPUT was not kept)."""
        try:
            why = self._not_own()
            if why is not None:
                return f" [no {escaped(self.err)} written: {why if why == NOT_OWN else 'the one there ' + why}]"
            keep = output is not None and self.own_output()
        except OSError as error:
            return f" [no {escaped(self.err)} written: {shortage(error)}]"
        data = RECORD_MARK + headline.encode("utf-8", "surrogateescape") + b"\n"
        if keep:
            data += self._kept_line() + b"\n"
        try:
            self._write(data + text.encode("utf-8", "surrogateescape"))
        except OSError as error:
            why = refusal(error) if error.errno == errno.ENOLCK else f"cannot write it: {error.strerror}"
            return f" [no {escaped(self.err)} written: {why}]"
        if output is None:
            return ""
        if not keep:
            return f" [{escaped(self.output)} is there and not the batch's own: what gridmorph wrote is not kept]"
        remove_quietly(self.output, self.directory_fd)
        with contextlib.suppress(OSError):
            output.commit(self.output)
        return ""


def unrecorded_shortage(plot, settings, error, where=""):
    """The failure line of PLOT when a limit of the machine (ERROR) keeps it
    from converting even alone, struck before its failure record could be
    written: the line says both (status 84, as when gridmorph cannot start)."""
    record = split_plot_path(plot)[2] + record_ending(settings.compression.ending)
    return f"cannot start {escaped(settings.program)}{where}: {shortage(error)} [no {escaped(record)} written: " \
        f"{shortage(error)}]"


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
