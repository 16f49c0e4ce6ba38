"""The processes the batch starts end with it, even when it is killed with
SIGKILL (by hand, or by a node's out-of-memory killer): a watcher forked
once at the first start holds the read end of a pipe, is told each child's
process id as it starts and as it is waited for, and when the pipe ends
(the batch is gone, however it ended) kills the children still running.
Cheaper than a hook in every child: one fork a run, a few bytes a child."""

import contextlib
import os
import signal
import subprocess
import threading


class ChildWatch:
    """The batch's side of the watcher."""

    def __init__(self):
        self.pipe = None
        self.pid = None  # the watcher's
        self.children = set()  # the children started and not yet waited for

    def _start(self):
        """Forks the watcher; where the process limit leaves no room for it
        now, the next child's start tries again (a conversion never fails
        for want of a watcher)."""
        if threading.active_count() > 1:
            return  # a fork beside other threads may deadlock: a later start, with none, tries again
        read, self.pipe = os.pipe()
        try:
            pid = os.fork()
        except OSError:
            os.close(read)
            os.close(self.pipe)
            self.pipe = None
            return
        if pid == 0:  # the watcher: never returns
            os.close(self.pipe)
            _watch(read)
        os.close(read)
        self.pid = pid

    def release(self):
        """Ends the watcher while no child runs, freeing its pipe's
        descriptor (the next start forks one again): under a descriptor
        limit that leaves one conversion just room enough, every later
        conversion gets the room the first had, when the watcher did not
        exist yet.  Whether there was a descriptor to free."""
        if self.pipe is None or self.children:
            return False
        os.close(self.pipe)
        self.pipe = None
        with contextlib.suppress(ChildProcessError):
            os.waitpid(self.pid, 0)  # it ends at once, with nothing to kill
        self.pid = None
        return True

    def started(self, pid):
        """A child the batch started, to be killed if the batch ends first."""
        self.children.add(pid)
        if self.pipe is None:
            self._start()
        if self.pipe is not None:
            with contextlib.suppress(OSError):
                os.write(self.pipe, b"+%d\n" % pid)

    def ended(self, pid):
        """A child the batch has waited for."""
        self.children.discard(pid)
        if self.pipe is not None:
            with contextlib.suppress(OSError):
                os.write(self.pipe, b"-%d\n" % pid)


def _watch(read):
    """The watcher: reads process ids until the batch is gone, then kills
    the children still listed.  Signals meant for the batch's job are the
    batch's to handle; the watcher holds none of its files."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
        signal.signal(number, signal.SIG_IGN)
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.closerange(3, read)
    os.closerange(read + 1, os.sysconf("SC_OPEN_MAX"))
    running, buffered = set(), b""
    while True:
        try:
            chunk = os.read(read, 4096)
        except InterruptedError:
            continue
        if not chunk:
            break
        *lines, buffered = (buffered + chunk).split(b"\n")
        for line in lines:
            (running.add if line[:1] == b"+" else running.discard)(int(line[1:]))
    for pid in running:
        with contextlib.suppress(OSError):
            os.kill(pid, signal.SIGKILL)
    os._exit(0)  # pylint: disable=protected-access  # a forked process leaves this way


WATCH = ChildWatch()


class Null:  # pylint: disable=too-few-public-methods  # one descriptor, kept
    """/dev/null, opened once for the run: the standard input (or error) of
    the programs the batch starts, so that no start opens one more
    descriptor (a low descriptor limit counts each)."""

    def __init__(self):
        self.fd = None

    def descriptor(self):
        """/dev/null's descriptor (opened at the first call; where even that
        one is refused, subprocess's own /dev/null for each start)."""
        if self.fd is None:
            try:
                self.fd = os.open(os.devnull, os.O_RDWR | os.O_CLOEXEC)
            except OSError:
                return subprocess.DEVNULL
        return self.fd


NULL = Null()


def drop_standard_output():
    """Standard output cannot be written (a closed pipe, a full disk): what
    stays buffered goes to /dev/null at the end, not into an error that
    would change the exit status (the /dev/null opened at the start: under
    a low descriptor limit no other may open)."""
    with contextlib.suppress(OSError, ValueError):
        os.dup2(NULL.descriptor(), 1)
