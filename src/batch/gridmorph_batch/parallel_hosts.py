"""Hosts through GNU parallel: its command line and the PARALLEL options it
refuses, and the run that reads the workers' records back (and reports the
files no record came for).  The worker that parallel runs on each host is
in worker."""

import os
import shlex
import signal
import subprocess
import time

from .child_watch import WATCH
from .compression import on_path
from .failure_records import record_failure
from .host_checks import HOST_OPTIONS, check_hosts, host_name, split_host_options
from .linux_fallbacks import memory_file
from .messages import UsageError, complain, escaped
from .outcomes import HOST, Outcome
from .parallel_options import OptionError, read_options
from .shared_facts import NO_REPORT
from .worker_records import RECORD_VERSION, RecordReader, refusal_message

# Options of GNU parallel (by their first names, parallel_options) under
# which the workers' records cannot come back whole: their output
# unbuffered and mixed, or sent to files.
PARALLEL_REFUSED = ("ungroup", "output-as-files", "results", "dry-run")
# After the signals that stop it, how long parallel has to end its jobs.
PARALLEL_STOP_SECONDS = 20


def parallel_command(settings, count):
    """GNU parallel's command line: blocks of NUL-separated names to the
    standard input of this program's worker mode, found on each host's PATH;
    small files go several to a job (a job over ssh costs more to start than
    a small conversion takes)."""
    per_job = max(1, min(16, count // 32))
    # No --bar: parallel refuses it with --pipe, and the batch shows its
    # own progress line on a terminal.
    command = ["parallel", "--will-cite", "--pipe", "--recend", "\\0", "-N", str(per_job), "--line-buffer", "-q"]
    command += ["gridmorph-batch", "--worker", "--record-version", str(RECORD_VERSION), "--program", settings.program]
    if settings.compression.asked:
        command += ["--compress", settings.compression.asked]
    return command


def parallel_words():
    """The words of PARALLEL (none when it is not set); raises UsageError
    when they cannot be read."""
    try:
        return shlex.split(os.environ.get("PARALLEL", ""))
    except ValueError as error:
        raise UsageError(f"cannot read PARALLEL ({error})") from error


def check_parallel_options(words):
    """None when PARALLEL's WORDS name no hosts (--sshlogin, -S, --slf, or
    any prefix or bundle parallel reads as one of them): the batch converts
    here by itself, as other options (-j4, --will-cite) a user keeps for
    other uses of parallel.  Otherwise (its words without those naming
    hosts, the sshlogins they name).  Raises UsageError when PARALLEL holds
    a prefix that parallel refuses as ambiguous between host options, an
    option that would lose the workers' records, names no host or a host
    file that cannot be read, or when GNU parallel is not installed."""
    uses = read_options(words, abbreviations="POSIXLY_CORRECT" not in os.environ)
    for use in uses:
        if isinstance(use.option, OptionError) and use.option.candidates & set(HOST_OPTIONS):
            raise UsageError(f"PARALLEL's {use.option}, which GNU parallel refuses: write the option out")
    asked = [use for use in uses if use.option in HOST_OPTIONS]
    if not asked:
        return None
    for use in uses:
        if use.option in PARALLEL_REFUSED:
            raise UsageError(f"PARALLEL holds {escaped(words[use.positions[0]])}: under it the workers' reports"
                             " cannot come back")
    rest, logins = split_host_options(words, uses)
    if not logins:
        raise UsageError(f"PARALLEL names no host: its {asked[0].written} gives none")
    if not on_path("parallel"):
        raise UsageError(f"PARALLEL names hosts ({asked[0].written}), but GNU parallel is not installed here"
                         " (Debian package parallel)")
    return rest, logins


def refusals_reported(report, settings):
    """What takes a worker's refusal: the host named once on standard error,
    the file failed (status 85) with its failure record."""
    hosts = set()

    def refused(refusal):
        if refusal.host not in hosts:
            hosts.add(refusal.host)
            complain(refusal_message(refusal))
        message = f"not converted: {refusal_message(refusal)}"
        record_failure(refusal.path, NO_REPORT, message, settings)
        report(Outcome(refusal.path, "failed", NO_REPORT, message, host=refusal.host))
    return refused


def run_with_parallel(plots, settings, report, interruption, hosts):
    """GNU parallel runs the conversions on the HOSTS PARALLEL names (its
    other words, the sshlogins), each checked first: a host that cannot take
    part is named with its cause and left out; the files of a host lost
    part-way go once more to the hosts left.  Returns the signal that
    stopped the run, or None; raises UsageError when parallel refuses to
    run or runs no worker."""
    rest, logins = hosts
    working = usable_hosts(logins, plots, report)
    if not working:
        return None
    while True:
        missing, status, failed_jobs = run_parallel_once(plots, settings, report, interruption,
                                                         ["--sshlogin", ",".join(working), *rest])
        if interruption.signal is not None:
            for plot in missing:
                report(Outcome(plot, "not converted", message="interrupted"))
            return interruption.signal
        lost = {login: failed_jobs[host_name(login)] for login in working if host_name(login) in failed_jobs}
        if not missing or not lost or len(lost) == len(working):
            break
        for login in lost:
            complain(f"{escaped(host_name(login))}: lost ({lost[login]}): its files go to the other hosts")
        working = [login for login in working if login not in lost]
        plots = missing
    if plots and len(missing) == len(plots) and status in (0, 255) and not failed_jobs:
        # Refused options (255), or options under which no worker ran or
        # answered here (--dry-run, --files): nothing was converted.
        for plot in missing:
            report(Outcome(plot, "not converted", message="GNU parallel did not run"))
        report.finish()
        what = "refused to run (status 255)" if status else "ran no worker that answered here"
        raise UsageError(f"GNU parallel {what} with PARALLEL={shlex.quote(os.environ['PARALLEL'])};"
                         " see its message above")
    report_lost(missing, failed_jobs, status, settings, report)
    return None


def usable_hosts(logins, plots, report):
    """The sshlogins whose hosts pass their check; each other one named on
    standard error with its cause.  Without any, every file is reported not
    converted, with the causes."""
    problems = check_hosts(logins)
    working = [login for login in logins if problems[login] is None]
    for login in logins:
        if problems[login]:
            complain(f"{escaped(host_name(login))}: {problems[login]}: "
                     + ("its files go to the other hosts" if working else "no other host is named"))
    if not working:
        reasons = "; ".join(f"{escaped(host_name(login))}: {problems[login]}" for login in logins)
        for plot in plots:
            report(Outcome(plot, "not converted", message=f"no host can convert it ({reasons})"))
    return working


def report_lost(missing, failed_jobs, status, settings, report):
    """The files no record came for, failed (status 85) with a record each,
    naming the hosts whose workers ended otherwise than normally."""
    hosts = " or ".join(escaped(host) for host in failed_jobs) or "a host"
    why = "; ".join(failed_jobs.values()) or f"GNU parallel status {status}"
    for plot in missing:
        message = f"its worker on {hosts} ended without a report ({why})"
        record_failure(plot, NO_REPORT, message, settings)
        report(Outcome(plot, "failed", NO_REPORT, message,
                       host=next(iter(failed_jobs)) if len(failed_jobs) == 1 else HOST))


def run_parallel_once(plots, settings, report, interruption, words):  # pylint: disable=too-many-arguments
    """One run of GNU parallel over PLOTS with the options WORDS: (the
    plots no record came for, parallel's status, {host: why} of its
    jobs that ended otherwise than normally)."""
    names = memory_file("names")
    os.write(names, b"".join(os.fsencode(plot) + b"\0" for plot in plots))
    os.lseek(names, 0, os.SEEK_SET)
    joblog = memory_file("joblog")
    command = parallel_command(settings, len(plots))
    command[1:1] = ["--joblog", f"/dev/fd/{joblog}"]
    with subprocess.Popen(command, stdin=names, stdout=subprocess.PIPE, pass_fds=(joblog,),
                          env={**os.environ, "PARALLEL": shlex.join(words)}) as parallel:
        WATCH.started(parallel.pid)
        os.close(names)
        records = RecordReader(parallel.stdout.fileno(), report, refusals_reported(report, settings))
        records.read(interruption)
        if interruption.signal is not None:
            # parallel stops starting jobs at the first SIGTERM and kills
            # those running at the second; ssh's end then stops the workers.
            for _ in range(2):
                parallel.send_signal(signal.SIGTERM)
                time.sleep(0.2)
            try:
                parallel.wait(PARALLEL_STOP_SECONDS)
            except subprocess.TimeoutExpired:
                parallel.kill()
            records.read()  # what the jobs reported before they ended
        status = parallel.wait()
        WATCH.ended(parallel.pid)
    failed_jobs = failed_job_hosts(os.pread(joblog, os.fstat(joblog).st_size, 0))
    os.close(joblog)
    return [plot for plot in plots if plot not in records.reported], status, failed_jobs


def failed_job_hosts(joblog):
    """{host: why} of the jobs GNU parallel's job log (its text JOBLOG)
    shows ended with a status or a signal: a worker ends normally with 0."""
    failed = {}
    for line in joblog.decode("utf-8", "replace").splitlines()[1:]:
        fields = line.split("\t")
        if len(fields) < 8 or not fields[6].lstrip("-").isdigit() or not fields[7].isdigit():
            continue
        exit_status, ended_by = int(fields[6]), int(fields[7])
        if ended_by:
            failed[host_name(fields[1])] = f"its worker was ended by signal {ended_by}"
        elif exit_status:
            failed[host_name(fields[1])] = f"its worker ended with status {exit_status}"
    return failed
