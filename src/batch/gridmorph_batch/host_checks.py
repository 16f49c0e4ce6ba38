"""The hosts PARALLEL names, each checked once before any file goes to it:
reachable over ssh, with a gridmorph-batch on its PATH that speaks this
batch's worker records.  A host that fails is named with its cause, and its
share goes to the hosts that work."""

import os
import re
import shlex
import subprocess

from .messages import UsageError, escaped
from .worker_records import RECORD_VERSION

# How long a host has to answer its check.
CHECK_SECONDS = 60
# The options that name hosts (by their first names, parallel_options),
# and the one of them that names a file of hosts.
FILE_OPTION = "sshloginfile"
HOST_OPTIONS = ("sshlogin", FILE_OPTION)
# The host files GNU parallel names by a dot ('-', its standard input, is
# the batch's list of names there, so it is refused).
HOST_FILE_SHORTHANDS = {"..": "~/.parallel/sshloginfile", ".": "/etc/parallel/sshloginfile"}
# ssh's status when it cannot connect; a shell's when the program is missing.
SSH_FAILED = 255
NOT_FOUND = 127
# "2/node1" runs 2 jobs at once on node1: the count is not the host's name.
JOB_COUNT = re.compile(r"^[0-9]+/")


def host_name(sshlogin):
    """The host of an sshlogin (2/node1 -> node1)."""
    return JOB_COUNT.sub("", sshlogin)


def split_host_options(words, uses):
    """(PARALLEL's WORDS without the options that name hosts, the
    sshlogins they named), --sshloginfile read; USES: the words' options
    (parallel_options.read_options)."""
    taken, logins = {}, []
    for use in uses:
        if use.option not in HOST_OPTIONS:
            continue
        for position in use.positions:
            word = words[position]
            # -kSnode1: the letters before S are other options, kept.
            before = word[1:word.index(use.written[1])] if not word.startswith("--") and position == use.positions[0] \
                else ""
            taken[position] = "-" + before if before else None
        if use.option == FILE_OPTION:
            logins += read_host_file(use.written, use.value or "")
        else:
            logins += [login for login in (use.value or "").split(",") if login]
    rest = [taken.get(position, word) for position, word in enumerate(words) if taken.get(position, word) is not None]
    return rest, logins


def read_host_file(option, name):
    """The sshlogins of the host file NAME that PARALLEL gives by OPTION
    (none for an empty NAME); raises UsageError when it cannot be read:
    nothing is converted before the hosts are known."""
    if not name:
        return []
    if name == "-":
        raise UsageError(f"PARALLEL {option} -: the batch cannot give GNU parallel hosts on standard input;"
                         " name a host file")
    path = os.path.expanduser(HOST_FILE_SHORTHANDS.get(name, name))
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as listed:
            return [line.strip() for line in listed if line.strip() and not line.startswith("#")]
    except OSError as error:
        raise UsageError(f"PARALLEL {option} {escaped(name)}: cannot read {escaped(path)}"
                         f" ({error.strerror})") from error


def check_hosts(logins):
    """{sshlogin: why it cannot take part, or None} for each sshlogin, all
    checked at once: ssh reaches it, and its gridmorph-batch answers with
    this batch's record version.  ':' is this machine, not checked."""
    ssh = shlex.split(os.environ.get("PARALLEL_SSH") or "ssh")
    checks = {}
    for login in logins:
        if host_name(login) == ":":
            continue
        checks[login] = subprocess.Popen(  # pylint: disable=consider-using-with  # waited for below
            [*ssh, host_name(login), "gridmorph-batch --worker-version"], stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    problems = {login: None for login in logins}
    for login, check in checks.items():
        try:
            out, err = check.communicate(timeout=CHECK_SECONDS)
        except subprocess.TimeoutExpired:
            check.kill()
            check.communicate()
            problems[login] = f"no answer within {CHECK_SECONDS} s"
            continue
        problems[login] = check_problem(check.returncode, out, err)
    return problems


def check_problem(status, out, err):
    """Why a host whose check ended with STATUS, OUT and ERR cannot take
    part, or None."""
    last = (err.decode("utf-8", "replace").strip().splitlines() or [""])[-1]
    if status == 0 and out.strip() == str(RECORD_VERSION).encode():
        return None
    if status == SSH_FAILED:
        return f"cannot connect ({last})" if last else "cannot connect"
    if status == NOT_FOUND:
        return "no gridmorph-batch on its PATH"
    answer = out.decode("utf-8", "replace").strip() or last
    return f"its gridmorph-batch is another version (asked for worker record version {RECORD_VERSION}," \
           f" it answered: {answer or 'nothing'})"
