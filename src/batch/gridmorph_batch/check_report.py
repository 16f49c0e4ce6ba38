"""--check: what a run would find of each listed plot file, told without
converting, writing, removing or keeping a lock: one line per file that is
not up to date, with its state in words, then the counts.  Each file is
decided by the run's own decision (selection.decide), so that --check
reports exactly the files a run would convert or fail."""

import errno
import fcntl
import os
import re
import stat
import sys

from .child_watch import drop_standard_output
from .directory_files import cube_obstacle, open_directory, open_plot, split_plot_path, unopened_message
from .failure_records import RECORD_MARK, FailureRecords
from .freshness import CANNOT_TELL, NO_CUBE, NO_RECORD, STALE, UP_TO_DATE
from .messages import SHORTAGE_ERRNOS, complain, escaped, one_line
from .selection import decide, directory_failure
from .shared_facts import ALL_DONE, CANNOT_WRITE, COORD_UNUSABLE, NOT_FOUND, SOME_NOT_DONE

FAILED = "failed"
# The words starting each state's line; the counts' order in the summary.
LINE_WORDS = {NO_CUBE: "NO CUBE", STALE: "STALE", NO_RECORD: "NO RECORD", CANNOT_TELL: "CANNOT TELL"}
SUMMARY_ORDER = (UP_TO_DATE, NO_CUBE, STALE, FAILED, NO_RECORD, CANNOT_TELL)
# A failure record's first line ends with the status (failure_records).
HEADLINE_STATUS = re.compile(rb" failed \(status (\d+)\)$")
# How much of a failure record is read, and how much of its text shown.
RECORD_BYTES = 4096
MESSAGE_CHARACTERS = 240


def changed_since(written_ns, name, directory_fd):
    """Whether the plot file NAME or coord changed (their status data: an
    edit, a copy or link put in place, a mode restored) after WRITTEN_NS,
    the failure record's time."""
    for path in (name, "coord"):
        try:
            if os.stat(path, dir_fd=directory_fd).st_ctime_ns > written_ns:
                return True
        except OSError:
            pass
    return False


def inputs_note(status, written_ns, name, directory_fd):
    """What a standing failure's line adds where its cause no longer holds:
    coord missing then (it is there now, as no refusal came first), or the
    inputs changed since the record was written; "" otherwise."""
    if status == COORD_UNUSABLE:
        return " [coord is there now: the next run tries again]"
    if changed_since(written_ns, name, directory_fd):
        return " [the inputs changed since this failure: the next run tries again]"
    return ""


def standing_failure(records, name):
    """(status, message) of the plot file NAME's failure record, where there
    is one of the batch's own (the message noting inputs changed since);
    None otherwise."""
    try:
        fd = os.open(records.err, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC,
                     dir_fd=records.directory_fd)
    except OSError:
        return None
    try:
        info = os.fstat(fd)
        data = os.pread(fd, RECORD_BYTES, 0) if stat.S_ISREG(info.st_mode) else b""
    except OSError:
        data = b""
    finally:
        os.close(fd)
    if not data.startswith(RECORD_MARK):
        return None
    headline, _, text = data.partition(b"\n")
    if text.startswith(RECORD_MARK):  # the batch's own second line (a failed output kept), no message
        text = text.partition(b"\n")[2]
    match = HEADLINE_STATUS.search(headline)
    if match is None:
        return None
    message = one_line(text.decode("utf-8", "replace")) or "(no message)"
    if len(message) > MESSAGE_CHARACTERS:
        message = message[:MESSAGE_CHARACTERS] + " ..."
    status = int(match.group(1))
    return status, message + inputs_note(status, info.st_mtime_ns, name, records.directory_fd)


def run_would_meet(name, cube, directory_fd):
    """(status, message) of what a conversion of the plot file NAME into
    CUBE started now would fail on, decided as the conversion decides: the
    plot file not opened, or a CUBE there that it may not replace; None
    otherwise.  A limit of the machine is raised (cannot tell)."""
    try:
        os.close(open_plot(name, directory_fd))
    except OSError as error:
        if error.errno in SHORTAGE_ERRNOS:
            raise
        return NOT_FOUND, unopened_message(error)
    return cube_obstacle(cube, directory_fd)


def file_state(plot, clashes, settings):
    """(state, line or None) of one listed plot file: None for an up-to-date one."""
    directory, _, _ = split_plot_path(plot)
    try:
        directory_fd = open_directory(directory)
    except OSError as error:
        status, message = directory_failure(plot, error)
        if status == CANNOT_WRITE:
            return CANNOT_TELL, f"CANNOT TELL {escaped(plot)}: {message}"
        return FAILED, f"FAILED {escaped(plot)} (status {status}): {message}"
    try:
        return _state_in(plot, clashes, settings, directory_fd)
    except OSError as error:  # a limit of the machine (no descriptor left)
        return CANNOT_TELL, f"CANNOT TELL {escaped(plot)}: {error.strerror}"
    finally:
        os.close(directory_fd)


def _state_in(plot, clashes, settings, directory_fd):
    """file_state, the plot file's directory open."""
    _, name, stem = split_plot_path(plot)
    refused, cube = decide(plot, clashes, settings, directory_fd)
    if refused:
        return FAILED, f"FAILED {escaped(plot)} (status {refused[0]}): {refused[1]}"
    state, detail = cube
    if state == UP_TO_DATE:
        return UP_TO_DATE, None
    meets = None if state == CANNOT_TELL else run_would_meet(name, stem + ".cube" + settings.compression.ending,
                                                             directory_fd)
    if meets:
        return FAILED, f"FAILED {escaped(plot)} (status {meets[0]}): {meets[1]} [what a run would meet now]"
    failure = standing_failure(FailureRecords(stem, directory_fd, settings), name)
    if failure is not None and state != CANNOT_TELL:
        return FAILED, f"FAILED {escaped(plot)} (status {failure[0]}): {failure[1]}"
    return state, f"{LINE_WORDS[state]} {escaped(plot)}" + (f": {detail}" if detail else "")


def run_going_on(log_name):
    """Whether a live run holds the job log LOG_NAME (its lock, tried
    without waiting and let go at once)."""
    try:
        fd = os.open(log_name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        os.close(fd)
    return False


class CheckReport:
    """The lines of --check on standard output, and the counts."""

    def __init__(self, total, share_note, log_name, stdout_closed=False):
        """STDOUT_CLOSED: the batch was started with standard output closed
        (the /dev/null standing in for it is no reader)."""
        self.total, self.share_note, self.log_name = total, share_note, log_name
        self.counts = dict.fromkeys(SUMMARY_ORDER, 0)
        self.quiet = False  # standard output is gone: the counts still give the status
        self.stdout_closed = stdout_closed

    def say(self, line):
        """LINE on standard output, unless nobody reads it any more."""
        if self.quiet:
            return
        try:
            if self.stdout_closed:
                raise OSError(errno.EBADF, "it was closed when the batch started")
            sys.stdout.write(line + "\n")  # line by line on a terminal
        except OSError as error:
            self.gone(error)

    def gone(self, error):
        """Standard output cannot be written: said once on standard error;
        the exit status still tells whether every file is up to date."""
        self.quiet = True
        complain(f"cannot write the report to standard output ({error.strerror})")
        if not self.stdout_closed:
            drop_standard_output()

    def take(self, state, line):
        """One file's state, and its line where it is not up to date."""
        self.counts[state] += 1
        if line is not None:
            self.say(line)

    def finish(self):
        """The summary; the exit status: 0 when every file is up to date."""
        counts = ", ".join(f"{state} {self.counts[state]}" for state in SUMMARY_ORDER)
        notes = [f"of {self.total}"]
        if self.share_note:
            notes.append(self.share_note)
        if run_going_on(self.log_name):
            notes.append(f"a run is going on: it holds {escaped(self.log_name)}")
        self.say(f"{counts} ({'; '.join(notes)})")
        try:
            sys.stdout.flush()
        except OSError as error:
            self.gone(error)
        return ALL_DONE if self.counts[UP_TO_DATE] == self.total else SOME_NOT_DONE


def check_plots(plots, clashes, settings, report, interruption):
    """Reports each plot file's state; returns the signal that stopped it, or None."""
    for plot in plots:
        if interruption.signal is not None:
            return interruption.signal
        report.take(*file_state(plot, clashes, settings))
    return interruption.signal
