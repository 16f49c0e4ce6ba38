"""The command line: the options and names, the names read from standard
input, gridmorph's path, and the run itself (main), which puts the other
modules together: the batch, or with --worker the worker mode."""

import os
import re
import select
import sys

from .check_report import CheckReport, check_plots
from .conversion import Settings
from .compression import compression_problem
from .interruption import Interruption
from .linux_fallbacks import child_waiting
from .local_pool import Pool
from .child_watch import NULL, drop_standard_output
from .messages import SHORTAGE_ERRNOS, UsageError, complain, escaped, shortage
from .parallel_hosts import check_parallel_options, parallel_words, run_with_parallel
from .report import Report, check_log_name
from .selection import distinct_plots, what_to_convert
from .shared_facts import PACKAGE_VERSION, SOME_NOT_DONE, USAGE_ERROR
from .slurm_share import array_task, share_note, task_log_name, task_places
from .temporary_files import sweep_leftovers
from .worker import run_worker
from .worker_records import FIRST_RECORD_VERSION, RECORD_VERSION

USAGE = """\
usage: gridmorph-batch [--force] [-j N | --jobs N] [--compress gzip|xz|zstd[:LEVEL]]
                       [--array-share] [--] PLOT_FILE...
       gridmorph-batch --check [--compress KIND] [--array-share] [--] PLOT_FILE...
       gridmorph-batch [OPTIONS] -     (names on standard input, one a line)
       gridmorph-batch [OPTIONS] -0 -  (names on standard input, NUL-separated)
       gridmorph-batch --version
Converts each NAME.plt (any ending) into NAME.cube beside it, in its own directory.
  --force        convert again even where NAME.cube is up to date (made from its
                 plot file and coord as they are now: NAME.cube.inputs)
  --check        convert, write and remove nothing: a line for each listed file
                 not up to date (NO CUBE, STALE and which input changed, FAILED
                 with the status and message of its failure record or of what
                 a run would refuse, NO RECORD: a cube without NAME.cube.inputs,
                 CANNOT TELL and why), then the counts; exit status 0 when every
                 file is up to date, else 1 (decided as a run decides; --compress
                 checks that kind of cube; the files as this machine sees them)
  -j N, --jobs N at most N conversions at once here (a grid gridmorph converts
                 with two threads takes two of the N), never more than the
                 processors (or a Slurm task's CPUs) allow; default: that many.
                 With ssh hosts: GNU parallel's --jobs N, after PARALLEL's own
                 options (it wins over a -j there): N at once on each host, as
                 parallel -j N runs them (a count with a host, 2/node1, is its
                 processors for PARALLEL's -j 50% or -j +0, not a cap)
  --version      the version of gridmorph and of the worker records
  --compress C   write NAME.cube.gz (the fastest gzip writer installed: igzip,
                 libdeflate-gzip, pigz, gzip), NAME.cube.xz or NAME.cube.zst;
                 gzip:LEVEL (xz:LEVEL, zstd:LEVEL) picks a level
  -0             names on standard input end with NUL (find -print0), not newline
  --array-share  in a Slurm array task, convert only this task's share of the
                 list (the n-th name goes to the task at place n mod the count);
                 without it every task converts every listed file
  --             what follows are names, even those starting with '-'
Options come first: after the first name, everything is a name.
A cube appears only whole, linked into place once gridmorph ended with status
0, an empty standard error and some output; a failure keeps an existing cube
and leaves NAME.err and NAME.cube.failed (NAME.cube.gz.err and
NAME.cube.gz.failed with --compress gzip; never over files not the batch's
own).  Any name converts (names gridmorph would take otherwise go to it as
/dev/fd/N); in messages, what does not print is shown escaped.  Two plot
files of one cube (dens.plt, dens.plx) are both reported and neither
converted.  On SIGTERM, SIGINT or SIGHUP the conversions stop,
temporary files go, and each file not done gets a line
"NOT CONVERTED path: interrupted".
What is left to do after any number of runs, without converting: the same
command with --check (or the failures alone: find DIR -name '*.err').
Statuses in FAILED lines: gridmorph's own, or 80 plot file cannot be opened,
81 another plot file gives the same cube, 82 the batch cannot enter the
directory or write there, 83 the compressor failed, 84 a program cannot be
started, 85 its job ended without a report, 86 its plot file or coord changed
during the conversion (no cube put in place), 87 coord not found or
unreadable (checked before gridmorph runs, which would create it), 88 the
folder allows no file locks (nothing converted there), 128+N a signal N
ended gridmorph.
Exit status: 0 all converted or up to date, 1 something failed or was not
converted (a missing gridmorph included), 2 wrong command line, an empty
list, closed standard input, an array task that cannot tell its share, PARALLEL
options that cannot work, or a refused job log, 128+N stopped by signal N;
with --check, 0 every listed file up to date, 1 any other, 2 and 128+N the same.
Environment: GRIDMORPH (the program, default gridmorph), PARALLEL (options
for GNU parallel, which runs the conversions when they name ssh hosts:
--sshlogin, -S, --sshloginfile, --slf; other options are left alone),
GRIDMORPH_BATCH_LOG (the job log: never a symbolic link, a file that is not
a job log, or a listed plot file or its output).  See gridmorph-batch(1).
"""


def read_names(options, arguments, interruption):
    """The plot file names: the arguments, or standard input's lines (a
    carriage return ending a line dropped, empty lines skipped) or
    NUL-separated names.  A signal ends the reading: the names read so far
    are the run's, all of them then reported not converted."""
    if not options["stdin"]:
        return arguments
    chunks = []
    while interruption.signal is None:
        ready, _, _ = select.select([0, interruption.wake_read], [], [])
        interruption.drain()
        if 0 in ready:
            chunk = os.read(0, 1 << 16)
            if not chunk:
                break
            chunks.append(chunk)
    data = b"".join(chunks)
    if interruption.signal is not None:
        data = data[:max(data.rfind(b"\0" if options["nul"] else b"\n"), 0)]
    if options["nul"]:
        items = data.split(b"\0")
    elif b"\0" in data:
        raise UsageError("the names on standard input hold NUL bytes: give -0 for a NUL-separated list")
    else:
        items = [line[:-1] if line.endswith(b"\r") else line for line in data.split(b"\n")]
    return [os.fsdecode(item) for item in items if item]


FLAGS = {"--force": "force", "-0": "nul", "--worker": "worker", "--array-share": "array_share", "--check": "check"}
# The options that take a value (the last two for the worker mode), and
# their keys.
VALUED = {"--compress": "compress", "-j": "jobs", "--jobs": "jobs", "--program": "program",
          "--record-version": "record_version"}
# What -j takes: a whole number in ASCII digits (int() would take other
# scripts' digits too), not 0.
JOBS = re.compile(r"[0-9]+")
VERSION_TEXT = f"gridmorph-batch (gridmorph) {PACKAGE_VERSION}\nworker record version {RECORD_VERSION}\n"
# The options answered at once, whatever else the command line holds
# (--worker-version: a host's check before any file goes to it).
ANSWERS = {"-h": USAGE, "--help": USAGE, "--version": VERSION_TEXT, "--worker-version": f"{RECORD_VERSION}\n"}


def answer(text):
    """Writes TEXT (--help, --version) on standard output; the exit status:
    1 when it cannot be written (a full disk, a closed pipe), said so."""
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except OSError as error:
        complain(f"cannot write to standard output: {error.strerror}")
        drop_standard_output()
        return SOME_NOT_DONE
    return 0


def parse_command_line(arguments):
    """The options and the names."""
    options = {"force": False, "compress": None, "nul": False, "worker": False, "program": None, "stdin": False,
               "array_share": False, "check": False, "jobs": None,
               "record_version": str(FIRST_RECORD_VERSION)}
    position = 0
    while position < len(arguments):
        argument = arguments[position]
        if argument == "--":
            position += 1
            break
        if argument in ANSWERS:
            sys.exit(answer(ANSWERS[argument]))
        if argument in FLAGS:
            options[FLAGS[argument]] = True
        elif argument in VALUED:
            if position + 1 == len(arguments):
                raise UsageError(f"{argument} needs a value")
            position += 1
            options[VALUED[argument]] = arguments[position]
        elif argument.startswith(("--compress=", "--jobs=")):
            option, _, value = argument.partition("=")
            options[VALUED[option]] = value
        elif argument.startswith("-j"):
            options["jobs"] = argument[2:]
        elif argument == "-" and arguments[position + 1:] == []:
            options["stdin"] = True
            break
        elif argument.startswith("-") and argument != "-":
            raise UsageError(f"unknown option {escaped(argument)} (see --help)")
        else:
            break
        position += 1
    names = arguments[position:]
    check_options(options, names)
    return options, names


def check_options(options, names):
    """Raises UsageError when the options do not go together."""
    if options["compress"] is not None:
        problem = compression_problem(options["compress"])
        if problem:
            raise UsageError(problem)
    if options["jobs"] is not None:
        if not JOBS.fullmatch(options["jobs"]) or int(options["jobs"]) == 0:
            raise UsageError(f"-j takes how many conversions run at once, a whole number from 1 on,"
                             f" not {escaped(options['jobs'])}")
        options["jobs"] = int(options["jobs"])
    if options["check"] and options["force"]:
        raise UsageError("--check converts nothing: it does not go with --force")
    if not options["worker"] and not names and not options["stdin"]:
        raise UsageError("no plot file named", show_usage=True)
    if options["nul"] and not options["stdin"]:
        raise UsageError("-0 reads names from standard input: give - as the only name")


def program_to_run(options):
    """gridmorph's path: GRIDMORPH, made absolute when it names a path
    (conversions run in other directories), or gridmorph on the PATH."""
    program = options["program"] or os.environ.get("GRIDMORPH") or "gridmorph"
    if "/" in program and not options["worker"]:
        program = os.path.abspath(program)
    return program


def standard_streams():
    """Opens /dev/null on standard input, output or error where the batch
    was started with one closed (so that no file of its own takes that
    number, and its messages have somewhere to go); the closed ones' numbers."""
    closed = []
    for fd, name, mode in ((0, "stdin", "r"), (1, "stdout", "w"), (2, "stderr", "w")):
        try:
            os.fstat(fd)
        except OSError:
            os.open(os.devnull, os.O_RDWR)
            closed.append(fd)
            setattr(sys, name, open(fd, mode, encoding="utf-8", closefd=False))  # pylint: disable=consider-using-with
    # Names are shown escaped; whatever still is not text shows escaped too.
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="backslashreplace")
    return closed


def listed_plots(options, arguments, closed, interruption):
    """The run's distinct plot files, the clashes among them, and what the
    summary says of an array task's share (None without --array-share)."""
    if options["stdin"] and 0 in closed:
        raise UsageError("standard input is closed: no names to read")
    plots, clashes = distinct_plots(read_names(options, arguments, interruption))
    if not plots and interruption.signal is None:
        raise UsageError("no plot file listed")
    if not options["array_share"]:
        return plots, clashes, None
    task = array_task(os.environ)
    if task is None:
        raise UsageError("--array-share splits the list among the tasks of a Slurm job array,"
                         " and SLURM_ARRAY_TASK_ID is not set")
    share = plots[task.place::task.tasks]
    return share, clashes, share_note(task, share, plots)


def job_log_name():
    """The job log's name: GRIDMORPH_BATCH_LOG, an array task's own, or
    gridmorph-batch.log."""
    return os.environ.get("GRIDMORPH_BATCH_LOG") or task_log_name(os.environ) or "gridmorph-batch.log"


def run_check(options, arguments, closed, settings):
    """--check: each listed file's state, nothing converted or written; the
    exit status."""
    interruption = Interruption()
    plots, clashes, note = listed_plots(options, arguments, closed, interruption)
    report = CheckReport(len(plots), note, job_log_name())
    stopped = check_plots(plots, clashes, settings, report, interruption)
    return 128 + stopped if stopped else report.finish()


def with_jobs(hosts, jobs):
    """PARALLEL's words and sshlogins (HOSTS) with -j JOBS: GNU parallel's
    --jobs JOBS after PARALLEL's words (as its command line comes after
    PARALLEL, and wins over a -j there): JOBS at once on each host."""
    rest, logins = hosts
    return rest + ["--jobs", str(jobs)], logins


def local_places(jobs, processors):
    """How many places the conversions here have: the PROCESSORS (a Slurm
    task's CPUs), no more than -j JOBS."""
    places = task_places(os.environ, processors)
    return min(places, jobs) if jobs else places


def fail_usage(error):
    """Ends the run with status 2 for ERROR, a UsageError: the one end for a
    wrong command line or environment, whichever part found it.  Writes on
    standard error one line, "gridmorph-batch: " and the error's message;
    for an empty command line (show_usage) the usage text instead."""
    sys.stderr.write(USAGE if error.show_usage else f"gridmorph-batch: {error}\n")
    sys.exit(USAGE_ERROR)


def main():
    """Runs the batch or, with --worker, the worker mode (or --check); its exit status."""
    try:
        return run()
    except UsageError as error:
        return fail_usage(error)
    except OSError as error:
        if error.errno not in SHORTAGE_ERRNOS:
            raise
        # Not even the batch's own few descriptors (ulimit -n 4).
        complain(f"{shortage(error)}: nothing converted")
        return SOME_NOT_DONE


def run():
    """The run itself."""
    closed = standard_streams()
    NULL.descriptor()  # among the first: the one a closed report needs under a low descriptor limit
    options, arguments = parse_command_line(sys.argv[1:])
    processors = len(os.sched_getaffinity(0))
    child_waiting()  # chosen once, before any child
    settings = Settings(program_to_run(options), options["compress"], processors)
    if options["worker"]:
        return run_worker(settings, options["record_version"])
    if options["check"]:
        return run_check(options, arguments, closed, settings)

    hosts = check_parallel_options(parallel_words())
    if hosts and options["jobs"]:
        hosts = with_jobs(hosts, options["jobs"])
    interruption = Interruption()
    plots, clashes, note = listed_plots(options, arguments, closed, interruption)
    settings.list_plots(plots)
    log_name = job_log_name()
    check_log_name(log_name, plots)
    report = Report(len(plots), log_name, note, stdout_closed=1 in closed)

    todo = what_to_convert(plots, clashes, settings, options["force"], report)
    sweep_leftovers(plots)
    if hosts:
        stopped = run_with_parallel(todo, settings, report, interruption, hosts)
    else:
        stopped = Pool(settings, local_places(options["jobs"], processors), report, interruption).run(todo)
    status = report.finish()
    return 128 + stopped if stopped else status
