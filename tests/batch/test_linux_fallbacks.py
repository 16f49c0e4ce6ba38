#!/usr/bin/python3
"""gridmorph-batch's fallbacks for older kernels (linux_fallbacks): the
choice of how children are waited for, and a child seen ended without
process descriptors.

    test_linux_fallbacks.py SOURCE_DIR
"""
import errno
import os
import signal
import subprocess
import unittest
from unittest import mock

import unit_helpers  # noqa: F401  pylint: disable=unused-import  # the package under test, found first
# pylint: disable=wrong-import-position
from gridmorph_batch import linux_fallbacks  # noqa: E402


class ChildWaitingChoice(unittest.TestCase):
    """Process descriptors where the kernel has them; SIGCHLD where the call
    is missing (before Linux 5.3) or refused by a container's filter; any
    other failure is no reason to guess."""

    def setUp(self):
        self.addCleanup(signal.signal, signal.SIGCHLD, signal.getsignal(signal.SIGCHLD))
        self.addCleanup(linux_fallbacks._CHOSEN.clear)  # pylint: disable=protected-access

    def test_choice(self):
        """Each answer of the call, tried once."""
        # hazard | the call's error (None: it works) | the way chosen
        table = [("a kernel with pidfd_open", None, linux_fallbacks.ProcessDescriptors),
                 ("a kernel older than 5.3", errno.ENOSYS, linux_fallbacks.ChildSignals),
                 ("a container that refuses unknown calls", errno.EPERM, linux_fallbacks.ChildSignals)]
        for hazard, error, way in table:
            linux_fallbacks._CHOSEN.clear()  # pylint: disable=protected-access
            with self.subTest(hazard), mock.patch.object(linux_fallbacks.os, "pidfd_open",
                                                         side_effect=OSError(error, "refused") if error else None,
                                                         return_value=os.open(os.devnull, os.O_RDONLY)) as call:
                self.assertIsInstance(linux_fallbacks.child_waiting(), way)
                self.assertIsInstance(linux_fallbacks.child_waiting(), way)
                self.assertEqual(call.call_count, 1)

    def test_other_failures_are_raised(self):
        """Out of descriptors is no sign of an old kernel."""
        with mock.patch.object(linux_fallbacks.os, "pidfd_open", side_effect=OSError(errno.EMFILE, "too many")), \
                self.assertRaises(OSError):
            linux_fallbacks.child_waiting()

    def test_an_ended_child_is_seen_and_left_to_be_reaped(self):
        """Without pidfds the pool still reaps each child itself (Popen.wait)."""
        waiting = linux_fallbacks.ChildSignals()
        with subprocess.Popen(["sleep", "60"]) as child:
            self.assertFalse(waiting.any_ended([child.pid]))
            child.kill()
            os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)  # until it ended, not reaping it
            self.assertEqual(waiting.ended([child.pid], ()), [child.pid])
            self.assertEqual(child.wait(), -signal.SIGKILL)


if __name__ == "__main__":
    unittest.main()
