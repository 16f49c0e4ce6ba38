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

from .child_watch import NULL, WATCH
from .linux_fallbacks import child_waiting
from .conversion import Conversion
from .failure_records import FailureRecords, unrecorded_shortage
from .directory_files import open_directory, split_plot_path
from .messages import NO_LOCKS_TEXT, SHORTAGE_ERRNOS, escaped, one_line, shortage
from .outcomes import Outcome
from .processor_shares import ProcessorShares
from .shared_facts import CANNOT_START, CANNOT_WRITE, NO_LOCKS, NOT_FOUND

# The descriptors a running conversion holds: its folder and output, a
# standard error file and a pidfd for gridmorph and the compressor, and
# the input its hashing thread reads.
DESCRIPTORS_HELD = {False: 5, True: 7}
# The most one conversion holds at once while it starts or ends: its
# folder, plot file (passed by descriptor), output, standard error files, a
# pipe to the compressor and the start's own pipe; or, as it ends, a
# decompression's pipes, a record being written and one being read.
DESCRIPTORS_AT_MOST = {False: 6, True: 8}


def descriptor_places(compressed):
    """How many conversions at once the descriptor limit allows, once the
    soft limit is raised to the hard one (as far as the system lets it):
    while all but one run, the last one starting or ending.  The batch's
    own descriptors are counted as they are (standard streams, /dev/null,
    the wake-up pipe, the job log), the child watcher's pipe too where it
    is still to come."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != hard:
        with contextlib.suppress(ValueError, OSError):
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
            soft = hard
    if soft == resource.RLIM_INFINITY:
        return 1 << 20
    NULL.descriptor()
    try:
        own = len(os.listdir("/proc/self/fd")) - 1 + (WATCH.pipe is None)  # less the listing's own
    except OSError:  # not even one more descriptor (or no /proc): one at a time
        return 1
    free = soft - own - DESCRIPTORS_AT_MOST[compressed]
    return max(1, 1 + free // DESCRIPTORS_HELD[compressed]) if free >= 0 else 1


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
        self.retried = None  # the plot file whose start was last tried again

    def _begin(self, plot, busy):
        """A Conversion ready to start, or None after reporting why there is
        none; while BUSY (others run), a shortage is raised, not reported."""
        directory, _, _ = split_plot_path(plot)
        try:
            directory_fd = open_directory(directory)
        except OSError as error:
            if busy and error.errno in SHORTAGE_ERRNOS:
                raise
            if error.errno in SHORTAGE_ERRNOS:
                self.report(Outcome(plot, "failed", CANNOT_START,
                                    unrecorded_shortage(plot, self.settings, error, self.where)))
            else:
                self.report(Outcome(plot, "failed", CANNOT_WRITE,
                                    f"cannot enter the directory {escaped(directory)}{self.where}: {error.strerror}"))
            return None
        try:
            return Conversion(plot, self.settings, directory_fd)
        except OSError as error:
            if busy and error.errno in SHORTAGE_ERRNOS:
                os.close(directory_fd)
                raise
            if error.errno in SHORTAGE_ERRNOS:
                self.report(Outcome(plot, "failed", CANNOT_START,
                                    unrecorded_shortage(plot, self.settings, error, self.where)))
            else:
                self.report(self._unopened(plot, directory_fd, error))
            os.close(directory_fd)
            return None

    def _short(self, error):
        """The failure line of a file that a limit of the machine keeps from
        converting even alone (status 84)."""
        return f"cannot start {escaped(self.settings.program)}{self.where}: {shortage(error)}"

    def _unopened(self, plot, directory_fd, error):
        """The failure of a plot file that is there but cannot be opened
        (no read permission): recorded like any standing failure, so that
        the list of failure records names it."""
        message = f"cannot open the plot file: {error.strerror}"
        if error.errno == errno.ENOENT:  # gone since it was listed: nothing to record beside
            return Outcome(plot, "failed", NOT_FOUND, message)
        records = FailureRecords(split_plot_path(plot)[2], directory_fd, self.settings)
        notes = records.write(f"{escaped(plot)} failed (status {NOT_FOUND})", message + "\n")
        return Outcome(plot, "failed", NOT_FOUND, message + notes)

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
            keys = []
            try:
                conversion.start(self.held[conversion])
                for pid in conversion.pids():
                    keys.append((self.waiting.watch(pid), pid))
            except OSError as error:
                for key, _ in keys:
                    self.waiting.forget(key)
                conversion.stop()
                if error.errno in SHORTAGE_ERRNOS and \
                        (used or (conversion.plot != self.retried and WATCH.release())):
                    # Others run: this one waits for room.  None runs: the
                    # watcher's descriptor, which the first start did not
                    # need yet, is freed and the start tried once more.
                    conversion.close()
                    self.shares.give_back(self.held.pop(conversion))
                    pending.appendleft(conversion.plot)
                    if not used:
                        self.retried = conversion.plot
                        continue
                    return self._fewer(used)
                self.report(self._not_started(conversion, error))
                conversion.close()
                self.shares.give_back(self.held.pop(conversion))
                continue
            used += weight
            for key, pid in keys:
                running[key] = (pid, conversion)
        return used

    def _not_started(self, conversion, error):
        """The failure of a CONVERSION whose start failed with ERROR alone:
        a program that cannot start, a limit of the machine, a directory
        that takes no file."""
        if error.strerror.startswith("cannot start"):
            return conversion.failed(CANNOT_START, error.strerror)
        if error.errno in SHORTAGE_ERRNOS:
            return conversion.failed(CANNOT_START, self._short(error))
        if error.errno == errno.ENOLCK:
            # Without its lock a temporary file of this run is, to a run
            # beside it (another node's), a dead run's leftover to remove.
            return conversion.failed(NO_LOCKS, f"{NO_LOCKS_TEXT}{self.where}, which keep other runs off the batch's"
                                               " temporary files: not converted")
        return conversion.failed(CANNOT_WRITE, f"cannot write in the directory: {error.strerror}")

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
