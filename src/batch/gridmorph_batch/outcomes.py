"""One plot file's end, as every part of the batch hands it on, and the host
that tells it."""

import socket

HOST = socket.gethostname()


class Outcome:  # pylint: disable=too-few-public-methods  # a record, nothing more
    """One plot file's end: 'converted', 'skipped', 'failed' or 'not converted'."""

    def __init__(self, path, kind, status=0, message="", seconds=0.0, host=HOST):  # pylint: disable=too-many-arguments
        self.path, self.kind, self.status, self.message = path, kind, status, message
        self.seconds, self.host = seconds, host
