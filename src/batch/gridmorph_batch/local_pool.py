"""The local pool: as many conversions at once as the run has places (a grid
gridmorph helps with a second thread takes two), each on processors of its
own, as many as it takes places (processor_shares), each child waited for in
one poll (linux_fallbacks: through its pidfd, or SIGCHLD), every outcome
reported as it comes, and on a signal the running conversions stopped and
every file not done reported."""

import collections
import contextlib
import errno
import os
import resource
import select

from .child_watch import WATCH
from .linux_fallbacks import child_waiting
from .conversion import Conversion
from .failure_records import FailureRecords
from .directory_files import open_directory, split_plot_path
from .messages import escaped, one_line
from .outcomes import Outcome
from .processor_shares import ProcessorShares
from .shared_facts import CANNOT_START, CANNOT_WRITE, NOT_FOUND

# Errors by which the machine's limits refuse one more conversion now (no
# process, descriptor or memory left): while others run, the pool waits for
# one to end and runs fewer at once from then on.
SHORTAGE_ERRNOS = {errno.EAGAIN, errno.EMFILE, errno.ENFILE, errno.ENOMEM}
# The descriptors a conversion holds at most: its folder, plot file and
# output; a standard error file and a pidfd for gridmorph and the
# compressor; while starting them, a pipe and the start's own two.
DESCRIPTORS_PER_CONVERSION = {False: 9, True: 11}
# Descriptors kept for the batch itself (standard streams, job log, wake-up
# pipe, a failure record being written).
DESCRIPTOR_RESERVE = 16


def descriptor_places(compressed):
    """How many conversions at once the descriptor limit allows, once the
    soft limit is raised to the hard one (as far as the system lets it)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != hard:
        with contextlib.suppress(ValueError, OSError):
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
            soft = hard
    if soft == resource.RLIM_INFINITY:
        return 1 << 20
    free = soft - len(os.listdir("/proc/self/fd")) - DESCRIPTOR_RESERVE
    return max(1, free // DESCRIPTORS_PER_CONVERSION[compressed])


# After a child ended by a signal that may be a kill of the whole job, the
# batch waits this long for its own signal before calling it a failure.
JOB_KILL_GRACE_SECONDS = 0.5


class Pool:
    """Runs conversions, as many at once as there are places (a conversion
    of a grid gridmorph helps with a second thread takes two), and hands
    each outcome to REPORT as it comes."""

    def __init__(self, settings, places, report, interruption,  # pylint: disable=too-many-arguments
                 watch_fd=None, host=None):
        self.settings, self.report = settings, report
        self.where = f" on {escaped(host)}" if host else ""  # a worker's host, for messages
        self.places = max(1, min(places, descriptor_places(settings.compression.program is not None)))
        self.shares = ProcessorShares(self.places)
        self.held = {}  # a running conversion -> its processors
        self.interruption = interruption
        self.watch_fd = watch_fd  # the worker's standard output: its reader gone, stop
        self.waiting = child_waiting()

    def _begin(self, plot, busy):
        """A Conversion ready to start, or None after reporting why there is
        none; while BUSY (others run), a shortage is raised, not reported."""
        directory, _, _ = split_plot_path(plot)
        try:
            directory_fd = open_directory(directory)
        except OSError as error:
            if busy and error.errno in SHORTAGE_ERRNOS:
                raise
            self.report(Outcome(plot, "failed", CANNOT_WRITE,
                                f"cannot enter the directory {escaped(directory)}{self.where}: {error.strerror}"))
            return None
        try:
            return Conversion(plot, self.settings, directory_fd)
        except OSError as error:
            if busy and error.errno in SHORTAGE_ERRNOS:
                os.close(directory_fd)
                raise
            self.report(self._unopened(plot, directory_fd, error))
            os.close(directory_fd)
            return None

    def _unopened(self, plot, directory_fd, error):
        """The failure of a plot file that is there but cannot be opened
        (no read permission): recorded like any standing failure, so that
        the list of failure records names it."""
        message = f"cannot open the plot file: {error.strerror}"
        if error.errno == errno.ENOENT:  # gone since it was listed: nothing to record beside
            return Outcome(plot, "failed", NOT_FOUND, message)
        records = FailureRecords(split_plot_path(plot)[2], directory_fd, self.settings)
        unwritten = records.write(f"{escaped(plot)} failed (status {NOT_FOUND})", message + "\n")
        if unwritten:
            message += f" [no {escaped(records.err)} written: {unwritten}]"
        return Outcome(plot, "failed", NOT_FOUND, message)

    def run(self, plots):
        """Converts PLOTS; returns the signal that stopped it, or None."""
        pending = collections.deque(plots)
        running = {}  # the child's key (linux_fallbacks) -> (pid, conversion)
        used = 0
        try:
            while pending or running:
                if self._stopping():
                    break
                used = self._start_what_fits(pending, running, used)
                if running:
                    used -= self._wait(running)
        finally:
            for key in running:
                self.waiting.forget(key)
            stopped = {conversion for _, conversion in running.values()}
            for conversion in stopped:
                conversion.stop()
                conversion.close()
            for conversion in stopped:
                self.report(Outcome(conversion.plot, "not converted", message="interrupted"))
            for plot in pending:
                self.report(Outcome(plot, "not converted", message="interrupted"))
        return self.interruption.signal

    def _stopping(self):
        if self.interruption.signal is not None:
            return True
        if self.watch_fd is not None:
            poller = select.poll()
            poller.register(self.watch_fd, select.POLLERR)
            return bool(poller.poll(0))
        return False

    def _start_what_fits(self, pending, running, used):
        while pending:
            if used >= self.places:
                return used
            try:
                conversion = self._begin(pending[0], busy=used > 0)
            except OSError:
                return self._fewer(used)
            if conversion is None:
                pending.popleft()
                continue
            weight = min(conversion.weight, self.places)
            if used and used + weight > self.places:
                conversion.close()
                return used
            pending.popleft()
            conversion.weight = weight
            self.held[conversion] = self.shares.take(weight)
            try:
                conversion.start(self.held[conversion])
            except OSError as error:
                conversion.stop()
                if used and error.errno in SHORTAGE_ERRNOS:
                    conversion.close()
                    self.shares.give_back(self.held.pop(conversion))
                    pending.appendleft(conversion.plot)
                    return self._fewer(used)
                if error.strerror.startswith("cannot start"):
                    self.report(conversion.failed(CANNOT_START, error.strerror))
                else:
                    self.report(conversion.failed(CANNOT_WRITE, f"cannot write in the directory: {error.strerror}"))
                conversion.close()
                self.shares.give_back(self.held.pop(conversion))
                continue
            used += weight
            for pid in conversion.pids():
                running[self.waiting.watch(pid)] = (pid, conversion)
        return used

    def _fewer(self, used):
        """The machine allows no more than the USED places now: from now on
        no more run at once."""
        self.places = max(1, used)
        return used

    def _wait(self, running):
        """Waits for a child to end; returns the places freed."""
        poller = select.poll()
        self.waiting.register(poller, running)
        poller.register(self.interruption.wake_read, select.POLLIN)
        if self.watch_fd is not None:
            poller.register(self.watch_fd, select.POLLERR)
        timeout = 0 if self.waiting.any_ended(running) else 1000 if self.watch_fd is not None else None
        polled = [fd for fd, _ in poller.poll(timeout)]
        self.interruption.drain()
        freed = 0
        for key in self.waiting.ended(running, polled):
            pid, conversion = running.pop(key)
            self.waiting.forget(key)
            for child, _ in conversion.children:
                if child.pid == pid:
                    child.wait()
                    WATCH.ended(pid)
            if conversion.pids():
                if conversion.doomed() and not conversion.abandoned:
                    conversion.abandon()
                continue
            if conversion.killed_with_job() and self.interruption.wait_briefly(JOB_KILL_GRACE_SECONDS):
                conversion.close()
                self.report(Outcome(conversion.plot, "not converted", message="interrupted"))
            else:
                try:
                    outcome = conversion.finish()
                except Exception as error:  # pylint: disable=broad-except  # one file's fault stops no other
                    outcome = Outcome(conversion.plot, "failed", CANNOT_WRITE,
                                      one_line(f"the batch failed on this file: {error!r}"))
                self.report(outcome)
            freed += conversion.weight
            self.shares.give_back(self.held.pop(conversion))
        return freed
