"""The Linux calls of newer kernels the batch uses, and its fallbacks where
the running kernel lacks them (older kernels, as clusters still run them; a
container's filter):

- how the pool learns that a child ended: through a process descriptor
  (pidfd, Linux 5.3 on), polled with the rest; or, where the kernel has
  none, through SIGCHLD, which wakes the same poll through the
  interruption's pipe, and a look at each child (waitid, leaving it to be
  reaped as before).  The way is chosen once per process, by trying the call;
- a file in memory for what a child writes (memfd, Linux 3.17 on), else an
  unnamed temporary file.
"""

import errno
import os
import select
import signal
import tempfile

# The errors of a call the kernel lacks (ENOSYS) or a container's filter
# refuses without knowing it (EPERM).
MISSING = (errno.ENOSYS, errno.EPERM)

_CHOSEN = []


class ProcessDescriptors:
    """Each child watched through its pidfd: ready to read once it ended."""

    @staticmethod
    def watch(pid):
        """The key the child is found by."""
        return os.pidfd_open(pid)

    @staticmethod
    def forget(key):
        """The child's watch ends."""
        os.close(key)

    @staticmethod
    def register(poller, keys):
        """The children's descriptors polled."""
        for key in keys:
            poller.register(key, select.POLLIN)

    @staticmethod
    def ended(keys, polled):
        """The keys of the children that ended: their descriptors polled ready."""
        return [key for key in polled if key in keys]

    @staticmethod
    def any_ended(_keys):
        """Whether a child ended unseen by the poll: never (a pidfd stays ready)."""
        return False


class ChildSignals:
    """Each child watched by its process id: SIGCHLD, through its handler,
    writes to the interruption's wake-up pipe, which the poll watches; a
    byte of it taken by another wait is made good by any_ended before the
    poll blocks."""

    def __init__(self):
        signal.signal(signal.SIGCHLD, self._wake)

    @staticmethod
    def _wake(_number, _frame):
        """Nothing: the signal's arrival has woken the poll."""

    @staticmethod
    def watch(pid):
        """The key the child is found by: its process id."""
        return pid

    @staticmethod
    def forget(_key):
        """Nothing is held for a child."""

    @staticmethod
    def register(_poller, _keys):
        """Nothing to poll but the wake-up pipe."""

    @staticmethod
    def ended(keys, _polled):
        """The children that ended (not yet reaped: the pool waits for them)."""
        return [pid for pid in keys if os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None]

    def any_ended(self, keys):
        """Whether a child ended already."""
        return bool(self.ended(keys, ()))


def child_waiting():
    """The way this process waits for its children, chosen at the first call:
    process descriptors where the kernel has them, else SIGCHLD."""
    if not _CHOSEN:
        try:
            os.close(os.pidfd_open(os.getpid()))
            _CHOSEN.append(ProcessDescriptors())
        except OSError as error:
            if error.errno not in MISSING:
                raise
            _CHOSEN.append(ChildSignals())
    return _CHOSEN[0]


def memory_file(name):
    """A new file without a name, for what a child writes (closed on exec):
    in memory, else in the temporary folder."""
    try:
        return os.memfd_create(name, os.MFD_CLOEXEC)
    except OSError as error:
        if error.errno not in MISSING:
            raise
    fd, path = tempfile.mkstemp(prefix=f"gridmorph-batch-{name}-")
    os.unlink(path)
    return fd
