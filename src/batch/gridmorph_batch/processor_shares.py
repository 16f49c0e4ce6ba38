"""Each conversion's share of the batch's processors: gridmorph runs a
thread on every processor of its CPU affinity, so each conversion runs on
as many processors of the batch's own as it takes places, none shared with
another conversion running, and the conversions' threads together never
exceed the processors."""

import contextlib
import os


class ProcessorShares:
    """The first PLACES processors of the batch's CPU affinity, handed out
    and given back."""

    def __init__(self, places):
        self.free = sorted(os.sched_getaffinity(0))[:places]

    def take(self, count):
        """COUNT processors no running conversion has, or None where fewer
        are free (more places than processors): the child then runs on the
        batch's own."""
        if count > len(self.free):
            return None
        taken, self.free = self.free[:count], self.free[count:]
        return taken

    def give_back(self, processors):
        """A conversion's share, once it ended."""
        if processors:
            self.free = sorted(self.free + list(processors))


@contextlib.contextmanager
def children_on(processors):
    """Children started within run on PROCESSORS (None: as the batch): the
    calling thread's affinity, which a child inherits, is set for the while."""
    if not processors:
        yield
        return
    own = os.sched_getaffinity(0)
    os.sched_setaffinity(0, processors)
    try:
        yield
    finally:
        os.sched_setaffinity(0, own)
