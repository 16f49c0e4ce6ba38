"""One plot file converted in its directory: gridmorph, and the compressor
when there is one, started into a temporary file; the outcome once they
ended (the cube linked into place, or the failure records written)."""

import contextlib
import errno
import os
import resource
import signal
import subprocess
import time

from .compression import Compression
from .directory_files import input_state, keep_access, modified, split_plot_path
from .freshness import input_identity, kept_cube_note, write_record
from .child_watch import WATCH
from .failure_records import FailureRecords
from .gridmorph_program import helped, name_for_gridmorph
from .linux_fallbacks import memory_file
from .messages import escaped, one_line
from .outcomes import Outcome
from .processor_shares import children_on
from .shared_facts import CANNOT_WRITE, COMPRESSOR_FAILED, INPUTS_CHANGED, MESSAGE_STATUSES
from .temporary_files import Output

# A child ended by one of these may have been part of a kill of the whole
# job: the batch waits for its own signal before calling it a failure.
JOB_KILL_SIGNALS = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL}

# What usually ends a program by each signal, for its failure line.
SIGNAL_CAUSES = {
    signal.SIGKILL: "killed, often for lack of memory",
    signal.SIGXFSZ: "the file size limit, ulimit -f",
    signal.SIGXCPU: "the processor time limit, ulimit -t",
    signal.SIGSEGV: "a crash: an invalid memory access",
    signal.SIGBUS: "a bus error, often memory-backed storage (tmpfs) full",
    signal.SIGABRT: "aborted",
    signal.SIGTERM: "terminated",
    signal.SIGINT: "interrupted",
    signal.SIGHUP: "its terminal hung up",
    signal.SIGPIPE: "its output was closed",
}


def ended_by(number):
    """The failure message of a program ended by signal NUMBER."""
    try:
        name = signal.Signals(number).name
    except ValueError:
        name = f"signal {number}"
    return f"ended by {name} ({SIGNAL_CAUSES.get(number) or signal.strsignal(number) or 'no known cause'})"


def shortage(error):
    """ERROR's text, naming the limit reached where one was."""
    if error.errno == errno.EAGAIN:
        return f"the process limit (ulimit -u {resource.getrlimit(resource.RLIMIT_NPROC)[0]}) allows no more processes"
    if error.errno == errno.EMFILE:
        return f"the descriptor limit (ulimit -n {resource.getrlimit(resource.RLIMIT_NOFILE)[0]}) allows no more files"
    return error.strerror


class Settings:
    """What every conversion of a run shares."""

    def __init__(self, program, compress, processors):
        """COMPRESS: gzip, xz or zstd, each with :LEVEL where one is chosen
        (checked by the command line), or None."""
        self.program = program
        self.compression = Compression(compress)
        self.processors = processors
        # The listed plot files, (device, inode): never taken for a failed
        # output of another, whatever their names.
        self.listed = frozenset()

    def list_plots(self, plots):
        """Notes the run's listed plot files."""
        identities = set()
        for plot in plots:
            with contextlib.suppress(OSError, ValueError):
                info = os.stat(plot)
                identities.add((info.st_dev, info.st_ino))
        self.listed = frozenset(identities)


def read_memfd(fd):
    """What a child wrote into the memory file FD."""
    return os.pread(fd, os.fstat(fd).st_size, 0).decode("utf-8", "replace")


class Conversion:
    """One plot file converted in its directory: gridmorph's output, through
    the compressor when there is one, into an Output; finish() tells the
    outcome once every child ended."""

    def __init__(self, plot, settings, directory_fd):
        """Takes DIRECTORY_FD over: close() closes it."""
        self.plot, self.settings, self.directory_fd = plot, settings, directory_fd
        _, self.name, self.stem = split_plot_path(plot)
        self.final = self.stem + ".cube" + settings.compression.ending
        self.started = time.monotonic()
        # Taken before gridmorph opens anything: compared once it ended.
        # (what changes with any write of an input, what the cube's record keeps)
        self.inputs = input_state(self.name, directory_fd), input_identity(self.name, directory_fd)
        self.plot_fd = os.open(self.name, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC, dir_fd=directory_fd)
        self.weight = 2 if helped(self.plot_fd, settings.processors) else 1
        self.output = None
        self.children = []  # [Popen, memfd of its standard error]
        self.abandoned = False  # the compressor stopped: the conversion failed anyway
        self.records = FailureRecords(self.stem, directory_fd, settings)

    def start(self, processors=None):
        """Starts the children, on PROCESSORS (None: the batch's own); raises
        OSError naming what failed."""
        # An earlier failure's output goes first: on a full file system it
        # would take the room this conversion needs.
        self.records.remove_output()
        self.output = Output.create(self.directory_fd, self.final)
        argument, by_descriptor = name_for_gridmorph(self.directory_fd, self.name, self.plot_fd)
        # The child enters the directory the batch holds open: no path
        # length limit, and the very directory whose files were checked.
        directory = f"/proc/self/fd/{self.directory_fd}"
        gridmorph_out = self.output.fd
        pipe = None
        if self.settings.compression.program:
            pipe = os.pipe2(os.O_CLOEXEC)
            gridmorph_out = pipe[1]
        try:
            with children_on(processors):
                self._spawn([self.settings.program, argument], directory, gridmorph_out,
                            (self.plot_fd,) if by_descriptor else ())
                if pipe:
                    self._spawn(self.settings.compression.command(self.weight), directory, self.output.fd, (),
                                stdin=pipe[0])
        finally:
            if pipe:
                os.close(pipe[0])
                os.close(pipe[1])

    def _spawn(self, command, directory, stdout, pass_fds, stdin=subprocess.DEVNULL):
        errors = memory_file("stderr")
        try:
            child = subprocess.Popen(  # pylint: disable=consider-using-with  # waited for by the pool
                command, cwd=directory, stdin=stdin, stdout=stdout, stderr=errors, pass_fds=pass_fds)
        except OSError as error:
            os.close(errors)
            raise OSError(error.errno, f"cannot start {command[0]}: {shortage(error)}") from error
        WATCH.started(child.pid)
        self.children.append([child, errors])

    def pids(self):
        """The process ids of the children still running."""
        return [child.pid for child, _ in self.children if child.returncode is None]

    def killed_with_job(self):
        """Whether a child ended by a signal that may be a kill of the whole job."""
        children = self.children[:1] if self.abandoned else self.children
        return any(child.returncode is not None and -child.returncode in JOB_KILL_SIGNALS for child, _ in children)

    def doomed(self):
        """Whether gridmorph ended so that the conversion fails whatever the
        compressor still does, its output holding no message: by a signal,
        with a status whose message is not in its output, or with words on
        standard error."""
        gridmorph, errors = self.children[0]
        if gridmorph.returncode is None or self.reader_gone():
            return False
        return gridmorph.returncode not in (0, *MESSAGE_STATUSES) or os.fstat(errors).st_size > 0

    def reader_gone(self):
        """Whether gridmorph ended by SIGPIPE while a compressor read its
        output: the compressor closed it, ending by itself, and its ending
        is the cause (it is not stopped, so its status is its own)."""
        return len(self.children) > 1 and self.children[0][0].returncode == -signal.SIGPIPE

    def abandon(self):
        """Stops the compressor of a doomed conversion at once (a large
        output would keep it busy for minutes)."""
        self.abandoned = True
        for child, _ in self.children[1:]:
            if child.returncode is None:
                child.kill()

    def stop(self):
        """Kills the children and waits for them."""
        for child, _ in self.children:
            if child.returncode is None:
                child.kill()
                child.wait()
                WATCH.ended(child.pid)

    def close(self):
        """Closes what the conversion holds open; a temporary name still
        held goes (a committed output has none)."""
        for _, errors in self.children:
            os.close(errors)
        self.children = []
        if self.output is not None:
            self.output.discard()
        os.close(self.plot_fd)
        os.close(self.directory_fd)

    def finish(self):
        """The outcome, once every child ended: the cube linked into place,
        or the failure records written."""
        try:
            return self._outcome()
        finally:
            self.close()

    def _outcome(self):
        gridmorph, gridmorph_errors = self.children[0]
        errors = read_memfd(gridmorph_errors)
        compressor_failure = self.compressor_failure()
        if gridmorph.returncode < 0 and not (compressor_failure and self.reader_gone()):
            # Whatever was written is cut off: the signal is the message.
            return self.signalled(128 - gridmorph.returncode, ended_by(-gridmorph.returncode), errors)
        status = gridmorph.returncode
        if compressor_failure:
            # A compressor that failed also makes gridmorph's writes fail:
            # the compressor's is the cause to report.
            status = COMPRESSOR_FAILED
            message, errors = compressor_failure
            if message:
                return self.signalled(status, message, errors)
        empty = os.fstat(self.output.fd).st_size == 0
        if status == 0 and not errors:
            # gridmorph always writes a cube; nothing at all is no cube.  A
            # compressor that wrote not even its stream's framing failed.
            if not self.settings.compression.wrote_nothing(self.output.fd):
                return self.converted()
            status = COMPRESSOR_FAILED if empty and self.settings.compression.program else 0
            message = "no output at all"
            empty = True
        elif errors or status not in MESSAGE_STATUSES:
            message = errors or "(no message)"
        else:
            message = self.settings.compression.last_lines(self.output.fd) or "(no message)"
        return self.failed(status, message, errors, keep_output=not empty and not self.abandoned)

    def compressor_failure(self):
        """None, or how a compressor that did not end well ended: (its
        message when a signal ended it, else None; its words for the
        failure record)."""
        if len(self.children) < 2 or self.abandoned:
            return None
        compressor, errors = self.children[1]
        if compressor.returncode == 0:
            return None
        name, words = self.settings.compression.program, read_memfd(errors)
        if compressor.returncode < 0:
            return f"{name} {ended_by(-compressor.returncode)}", words
        return None, f"{name} ended with status {compressor.returncode}: {words or '(no message)'}"

    def signalled(self, status, message, errors):
        """The failure of a conversion cut off by a signal: the signal is
        the message, nothing written is kept."""
        return self.failed(status, message, f"{message}\n{errors}" if errors else None)

    def converted(self):
        """The cube linked into place, unless a NAME.cube the batch may not
        write is there; the batch's own failure records go."""
        # Another user's cube that this one may not write is not replaced,
        # though the directory would let the rename do it.
        if modified(self.final, self.directory_fd, follow=False, regular=True) is not None and \
                not os.access(self.final, os.W_OK, dir_fd=self.directory_fd):
            return self.failed(CANNOT_WRITE, f"{escaped(self.final)} is there and not writable: left as it is")
        if input_state(self.name, self.directory_fd) != self.inputs[0]:
            return self.failed(INPUTS_CHANGED, "its plot file or coord changed during the conversion: "
                               "not put in place (the next run converts it again)")
        try:
            # The file system's clock when the output began, before any
            # input was read: a change of an input from then on leaves the
            # cube older than its inputs.
            os.utime(self.output.fd, ns=(self.output.began, self.output.began))
            keep_access(self.final, self.directory_fd, self.output.fd)
            size = os.fstat(self.output.fd).st_size
            self.output.commit(self.final)
        except OSError as error:
            return self.failed(CANNOT_WRITE, f"cannot write {escaped(self.final)}: {error.strerror}")
        if self.inputs[1] is not None:
            # Without its record (no room left) the cube is converted again next time.
            with contextlib.suppress(OSError):
                write_record(self.final, self.inputs[1], size, self.directory_fd)
        self.records.clear()
        return Outcome(self.plot, "converted", seconds=time.monotonic() - self.started)

    def failed(self, status, message, errors=None, keep_output=False):
        """A failure: its record (the message, or gridmorph's standard error)
        and what was written as NAME.cube.failed, where those are the
        batch's own; an existing NAME.cube is kept, and said to be stale
        when older than its inputs."""
        unwritten = self.records.write(f"{escaped(self.plot)} failed (status {status})",
                                       errors if errors else message + "\n",
                                       self.output if keep_output else None)
        message = one_line(message)
        message += kept_cube_note(self.final, self.name, self.directory_fd)
        if unwritten:
            message += f" [no {escaped(self.records.err)} written: {unwritten}]"
        return Outcome(self.plot, "failed", status, message, time.monotonic() - self.started)
