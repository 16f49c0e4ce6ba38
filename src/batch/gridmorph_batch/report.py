"""The run's report and its job log: FAILED and NOT CONVERTED lines (and
CONVERTED or SKIPPED ones where something beside is to be said) on
standard output, one line per outcome in the job log, the progress line on
a terminal and the counts; and the job log names refused (a link, a user's
file, a listed plot file or one of its outputs)."""

import collections
import errno
import fcntl
import os
import stat
import sys

from .child_watch import drop_standard_output
from .directory_files import open_directory, split_plot_path, written_names
from .messages import UsageError, complain, escaped, refusal
from .temporary_files import Output

# The job log's first line: a file that starts otherwise is not a log the
# batch may empty.
LOG_HEADER = b"outcome\tstatus\tseconds\thost\tplot file\n"


def open_log_file(name):
    """This run's job log at NAME, locked, its header written; None when
    NAME is not this run's to take: another live run holds it, or it cannot
    be read (another user's).  A regular file is a new one, put in place by
    one rename, so that an earlier log (perhaps a hard link of a snapshot's)
    is never written; what is no regular file (/dev/null, a pipe) is written
    as it is.  Never through a symbolic link, and never over a file that
    holds anything but a job log (a user's file, a cube): UsageError for
    those.  OSError when no new file can be made beside NAME."""
    while True:
        try:
            old = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        except FileNotFoundError:
            return _new_log(name)
        except PermissionError:
            return None
        except OSError as error:
            if error.errno != errno.ELOOP:
                raise
            raise UsageError(f"the job log {escaped(name)} is a symbolic link:"
                             " give GRIDMORPH_BATCH_LOG another name") from error
        try:
            info = os.fstat(old)
            if not stat.S_ISREG(info.st_mode):
                fd = os.open(name, os.O_RDWR | os.O_APPEND | os.O_NOFOLLOW | os.O_CLOEXEC)
                os.write(fd, LOG_HEADER)
                return fd
            if info.st_size and os.pread(old, len(LOG_HEADER), 0) != LOG_HEADER:
                raise UsageError(f"the job log {escaped(name)} holds something else than a job log:"
                                 " give GRIDMORPH_BATCH_LOG another name")
            try:
                fcntl.flock(old, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                return None
            try:
                now = os.stat(name, follow_symlinks=False)
            except FileNotFoundError:
                continue  # removed since it was opened: again
            if (now.st_dev, now.st_ino) == (info.st_dev, info.st_ino):
                # Held until the new log has the name: a run that opened
                # the old one meanwhile finds it locked, one after finds the new.
                return _new_log(name)
            # Replaced since it was opened (another run's new log): again.
        finally:
            os.close(old)


def _new_log(name):
    """A new job log, its header written, renamed to NAME (over the earlier
    log, if any); its descriptor."""
    directory, base, _ = split_plot_path(name)
    # The current directory (the default log's) by no descriptor of its own:
    # one fewer under a low descriptor limit.
    directory_fd = None if directory == "." else open_directory(directory)
    try:
        log = Output.create(directory_fd, base)
        try:
            data = LOG_HEADER
            while data:
                data = data[os.write(log.fd, data):]
            log.commit(base)
            fd, log.fd = log.fd, None  # the log's now, locked as Output keeps it
        finally:
            log.discard()
    finally:
        if directory_fd is not None:
            os.close(directory_fd)
    return fd


def check_log_name(log_name, plots):
    """Raises UsageError when the job log would be one of the listed plot
    files or a name their conversion writes (cube, failure records)."""
    def place(path):
        directory, name, _ = split_plot_path(path)
        try:
            info = os.stat(directory)
        except OSError:
            return None
        return info.st_dev, info.st_ino, name

    log_place = place(log_name)
    if log_place is None:
        return
    for plot in plots:
        _, name, stem = split_plot_path(plot)
        written = [name, *written_names(stem)]
        if log_place[2] in written and (place(plot) or ())[:2] == log_place[:2]:
            raise UsageError(f"the job log {escaped(log_name)} would be {escaped(plot)} or one of its outputs:"
                             " give GRIDMORPH_BATCH_LOG another name")


class Report:
    """The run's report: FAILED and NOT CONVERTED lines on standard output as
    they come, each outcome in the job log, a progress line on a terminal,
    and the counts."""

    def __init__(self, total, log_name, share_note=None, stdout_closed=False):
        """STDOUT_CLOSED: the batch was started with standard output closed
        (now /dev/null): the report is lost, which is said on standard error
        where the first line would have gone."""
        self.total = total
        self.stdout_closed = stdout_closed
        self.share_note = share_note  # an array task's share, for the summary
        self.counts = collections.Counter()
        self.log_name = log_name
        self.progress = sys.stderr.isatty()
        self.quiet = False  # standard output is gone: the run goes on, the log still tells
        self.log_error = None  # why the job log could not be written
        self.log = None
        try:
            self.log = self._open_log()
        except OSError as error:
            self._log_failed(error)

    def _open_log(self):
        """The job log, a new file for this run; NAME.PID.log beside it
        where NAME is not this run's to take: another live run holds it (two
        runs in one folder), another user's log it cannot read, or one it
        may not replace (a folder with the sticky bit)."""
        stem, dot, ending = self.log_name.rpartition(".")
        instead = f"{stem}.{os.getpid()}.{ending}" if dot else f"{self.log_name}.{os.getpid()}"
        try:
            fd = open_log_file(self.log_name)
        except PermissionError:
            fd = None
        if fd is None:
            self.log_name = instead
            try:
                fd = open_log_file(instead)
            except UsageError as error:
                raise OSError(errno.EEXIST, f"a file not a job log has its name ({error})") from error
            if fd is None:
                raise OSError(errno.EBUSY, "another run holds it")
        return fd

    def __call__(self, outcome):
        self.counts[outcome.kind] += 1
        if outcome.kind == "failed":
            self.say(f"FAILED {escaped(outcome.path)} (status {outcome.status}): {outcome.message}")
        elif outcome.kind == "not converted":
            self.say(f"NOT CONVERTED {escaped(outcome.path)}: {outcome.message}")
        elif outcome.message:  # converted or skipped, with a word on what stands beside
            self.say(f"{outcome.kind.upper()} {escaped(outcome.path)}: {outcome.message}")
        if self.log is not None:
            line = f"{outcome.kind}\t{outcome.status}\t{outcome.seconds:.3f}\t{outcome.host}\t{escaped(outcome.path)}\n"
            try:
                os.write(self.log, line.encode("utf-8", "surrogateescape"))
            except OSError as error:
                self._log_failed(error)
        if self.progress:
            done = sum(self.counts.values())
            sys.stderr.write(f"\rgridmorph-batch: {done} of {self.total} files, {100 * done // self.total}%")
            if done == self.total:
                sys.stderr.write("\n")

    def _log_failed(self, error):
        """The job log cannot be written: said once, and in the summary."""
        if self.log is not None:
            os.close(self.log)
        self.log, self.log_error = None, refusal(error) if error.errno == errno.ENOLCK else error.strerror
        complain(f"cannot write the job log {escaped(self.log_name)}: {self.log_error}")

    def say(self, line):
        """LINE on standard output, unless nobody reads it any more."""
        if self.quiet:
            return
        if self.progress:
            sys.stderr.write("\r\x1b[K")  # the progress line gives way
        try:
            if self.stdout_closed:
                raise OSError(errno.EBADF, "it was closed when the batch started")
            print(line, flush=True)
        except OSError as error:  # a closed pipe, a full disk: the log still tells
            self.quiet = True
            where = f"the job log {escaped(self.log_name)} holds each outcome" if self.log_error is None \
                else "and the job log cannot be written either"
            complain(f"cannot write the report to standard output ({error.strerror}); {where}")
            if self.stdout_closed:
                return
            drop_standard_output()

    def finish(self):
        """Prints the counts; the run's exit status without an interruption."""
        if self.log is not None:
            os.close(self.log)
            self.log = None
        counts = self.counts
        stopped = f", not converted {counts['not converted']}" if counts["not converted"] else ""
        self.say(f"converted {counts['converted']}, skipped {counts['skipped']}, failed {counts['failed']}{stopped} "
                 f"(of {self.total}; {self.share_note + '; ' if self.share_note else ''}{self._log_summary()})")
        return 1 if counts["failed"] or counts["not converted"] else 0

    def _log_summary(self):
        if self.log_error is None:
            return f"job log: {escaped(self.log_name)}"
        return f"no job log: {escaped(self.log_name)}: {self.log_error}"
