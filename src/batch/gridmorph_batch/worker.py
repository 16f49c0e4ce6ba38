"""The worker mode (--worker), which GNU parallel runs on each host, this one
included: the names NUL-separated on standard input, converted by the local
pool one at a time, one record per name on standard output (worker_records)."""

import contextlib
import os
import sys

from .host_checks import host_name
from .interruption import Interruption
from .local_pool import Pool
from .messages import complain, escaped
from .outcomes import HOST
from .shared_facts import USAGE_ERROR
from .worker_records import RECORD_VERSION, encode_record, encode_refusal


def run_worker(settings, asked_version):
    """The worker mode GNU parallel runs, here or on another host: the names
    NUL-separated on standard input, one record per name on standard output.
    Stops its conversions when its reader goes away.  Asked for another
    version of the records than its own, it converts nothing: it refuses
    each name, says so on standard error and ends with status 2."""
    names = [os.fsdecode(name) for name in sys.stdin.buffer.read().split(b"\0") if name]
    settings.list_plots(names)
    host = host_name(os.environ.get("PARALLEL_SSHLOGIN", HOST))
    host = HOST if host == ":" else host
    out = sys.stdout.buffer

    if asked_version != str(RECORD_VERSION):
        with contextlib.suppress(BrokenPipeError):
            out.write(b"".join(encode_refusal(name, host, asked_version) for name in names))
            out.flush()
        complain(f"the worker on {escaped(host)} speaks record version {RECORD_VERSION}, the batch asked for "
                 f"version {escaped(asked_version)}: nothing converted here (install one version on every host)")
        return USAGE_ERROR

    def send(outcome):
        with contextlib.suppress(BrokenPipeError):
            out.write(encode_record(outcome, host))
            out.flush()

    stopped = Pool(settings, 1, send, Interruption(), watch_fd=out.fileno(), host=host).run(names)
    return 128 + stopped if stopped else 0
