"""SIGTERM, SIGINT and SIGHUP: noted by the handler, acted on by the loop
that waits (the pool, the reading of names, the reading of records)."""

import contextlib
import os
import select
import signal
import time


class Interruption:
    """SIGTERM, SIGINT and SIGHUP set a flag and wake the waiting loop
    through a pipe; the loop, not the handler, stops the conversions."""

    def __init__(self):
        self.signal = None
        self.wake_read, wake_write = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
        os.set_blocking(wake_write, False)
        signal.set_wakeup_fd(wake_write, warn_on_full_buffer=False)
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, self._handle)

    def _handle(self, number, _frame):
        if self.signal is None:
            self.signal = number

    def drain(self):
        """Empties the wake-up pipe."""
        with contextlib.suppress(BlockingIOError):
            while os.read(self.wake_read, 512):
                pass

    def wait_briefly(self, seconds):
        """Waits up to SECONDS for one of these signals; True when one came
        (another signal that wakes the pipe, SIGCHLD, does not end the wait)."""
        deadline = time.monotonic() + seconds
        while self.signal is None and time.monotonic() < deadline:
            select.select([self.wake_read], [], [], max(0.0, deadline - time.monotonic()))
            self.drain()
        return self.signal is not None
