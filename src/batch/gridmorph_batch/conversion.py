"""One plot file converted in its directory: gridmorph, and the compressor
when there is one, started into a temporary file; the outcome once they
ended (the cube linked into place, or the failure records written)."""

import collections
import contextlib
import os
import signal
import subprocess
import threading
import time

from .compression import Compression
from .directory_files import INPUTS_ENDING, input_state, keep_access, modified, remove_quietly, split_plot_path
from .freshness import PendingRecord, input_hashes, input_status, kept_cube_note, racy
from .child_watch import NULL, WATCH
from .failure_records import FailureRecords
from .gridmorph_program import helped, name_for_gridmorph
from .linux_fallbacks import memory_file
from .messages import SHORTAGE_ERRNOS, escaped, one_line, shortage
from .outcomes import Outcome
from .processor_shares import children_on
from .shared_facts import (CANNOT_START, CANNOT_WRITE, COMPRESSOR_FAILED, ERROR_DURING_READ, INPUTS_CHANGED,
                           MESSAGE_STATUSES)
from .temporary_files import Output

# The inputs as a conversion starts: what changes with any write of an
# input (directory_files.input_state), their status data for the cube's
# record (freshness), and their hashes where a write in the same clock tick
# would not show (None elsewhere); for a large plot file, the HashesBeside
# that takes them while gridmorph runs (else None: hashed at the end).
InputsBefore = collections.namedtuple("InputsBefore", "state status hashes hashing")
# From this size of plot file on, its hash (as long as a good part of its
# conversion) is taken by a thread beside gridmorph, not by the batch's one
# thread at the end, which would hold up every other conversion's start
# and end.
HASHED_BESIDE_BYTES = 1 << 22


class HashesBeside:
    """The inputs' hashes taken by a thread of their own while gridmorph
    reads them: the inputs' status, the same at the end as at the start,
    shows them unwritten meanwhile, so these are the bytes gridmorph read.
    RuntimeError where no thread can start (the process limit)."""

    def __init__(self, name, directory_fd):
        self.hashes = None
        self.thread = threading.Thread(target=self._run, args=(name, directory_fd), name="hashing", daemon=True)
        self.thread.start()

    def _run(self, name, directory_fd):
        self.hashes = input_hashes(name, directory_fd)

    def result(self):
        """The hashes, once the thread is done."""
        self.thread.join()
        return self.hashes


# The failure of a conversion whose inputs changed while it ran.
CHANGED_MESSAGE = ("its plot file or coord changed during the conversion: not put in place"
                   " (the next run converts it again)")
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
        self.before = None  # InputsBefore, taken by start() before gridmorph opens anything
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
        status = input_status(self.name, self.directory_fd)
        racing = status is not None and any(racy(data, self.output.began) for data in status)
        self.before = InputsBefore(input_state(self.name, self.directory_fd), status,
                                   input_hashes(self.name, self.directory_fd) if racing else None, None)
        argument, by_descriptor = name_for_gridmorph(self.directory_fd, self.name, self.plot_fd)
        if not by_descriptor:
            self._close_plot()  # gridmorph opens it by name: one descriptor fewer from here on
        gridmorph_out = self.output.fd
        if self.settings.compression.program:
            # The compressor first, its end of the pipe closed before
            # gridmorph starts: the fewest descriptors open at once.
            pipe = os.pipe2(os.O_CLOEXEC)
            try:
                with children_on(processors):
                    self._spawn(self.settings.compression.command(self.weight), self.output.fd, (), stdin=pipe[0])
            except OSError:
                os.close(pipe[1])
                raise
            finally:
                os.close(pipe[0])
            gridmorph_out = pipe[1]
        try:
            with children_on(processors):
                self._spawn([self.settings.program, argument], gridmorph_out,
                            (self.plot_fd,) if by_descriptor else (), first=True)
        finally:
            if gridmorph_out != self.output.fd:
                os.close(gridmorph_out)
            self._close_plot()
        if self.before.status is not None and self.before.hashes is None and \
                self.before.status[0][0] >= HASHED_BESIDE_BYTES:
            with contextlib.suppress(RuntimeError):  # no thread left (ulimit -u): hashed at the end
                self.before = self.before._replace(hashing=HashesBeside(self.name, self.directory_fd))

    def _close_plot(self):
        if self.plot_fd is not None:
            os.close(self.plot_fd)
            self.plot_fd = None

    def _spawn(self, command, stdout, pass_fds, stdin=None, first=False):  # pylint: disable=too-many-arguments
        """Starts COMMAND in the directory the batch holds open (no path
        length limit, and the very directory whose files were checked); its
        entry goes first in the children with FIRST (gridmorph's place),
        else last."""
        errors = memory_file("stderr")
        try:
            child = subprocess.Popen(  # pylint: disable=consider-using-with  # waited for by the pool
                command, cwd=f"/proc/self/fd/{self.directory_fd}", stdin=NULL.descriptor() if stdin is None else stdin,
                stdout=stdout, stderr=errors, pass_fds=pass_fds)
        except OSError as error:
            os.close(errors)
            raise OSError(error.errno, f"cannot start {command[0]}: {shortage(error)}") from error
        WATCH.started(child.pid)
        self.children.insert(0 if first else len(self.children), [child, errors])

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
        self._read_errors()
        self.children = []
        if self.before is not None and self.before.hashing is not None:
            self.before.hashing.result()  # its thread reads in the directory: done before it is closed
        if self.output is not None:
            self.output.discard()
        self._close_plot()
        os.close(self.directory_fd)

    def _read_errors(self):
        """What each child wrote on standard error, its memory file closed
        (the descriptors go before a failure's record is written); the
        texts, in the children's order."""
        for entry in self.children:
            if isinstance(entry[1], int):
                try:
                    text = read_memfd(entry[1])
                finally:
                    os.close(entry[1])
                entry[1] = text
        return [text for _, text in self.children]

    def finish(self):
        """The outcome, once every child ended: the cube linked into place,
        or the failure records written."""
        try:
            return self._outcome()
        finally:
            self.close()

    def _outcome(self):
        errors = self._read_errors()[0]
        gridmorph = self.children[0][0]
        if input_state(self.name, self.directory_fd) != self.before.state and \
                gridmorph.returncode != ERROR_DURING_READ:
            # Whatever gridmorph made of it (a short grid from a plot file
            # still being written, a cube), it read no one state of the
            # inputs; where it saw the plot file change as it read (status
            # 39), its own message says so.
            return self.failed(INPUTS_CHANGED, CHANGED_MESSAGE)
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
        compressor, words = self.children[1]  # its standard error read (_read_errors)
        if compressor.returncode == 0:
            return None
        name = self.settings.compression.program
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
        try:
            record = PendingRecord(self.final, self.directory_fd)
        except OSError as error:
            return self.unrecorded(error)
        try:
            # The inputs' hashes, taken after the record's clock and before
            # their status is compared once more: what gridmorph read.
            if self.before.hashing is not None:
                hashes = self.before.hashing.result()
            else:
                hashes = input_hashes(self.name, self.directory_fd) if self.before.status is not None else None
            if input_state(self.name, self.directory_fd) != self.before.state or \
                    (self.before.hashes is not None and hashes != self.before.hashes):
                return self.failed(INPUTS_CHANGED, CHANGED_MESSAGE)
            try:
                # The file system's clock when the output began, before any
                # input was read: a change of an input from then on leaves the
                # cube older than its inputs.
                os.utime(self.output.fd, ns=(self.output.began, self.output.began))
                keep_access(self.final, self.directory_fd, self.output.fd)
                size = os.fstat(self.output.fd).st_size
            except OSError as error:
                return self.failed(CANNOT_WRITE, f"cannot write {escaped(self.final)}: {error.strerror}")
            return self._put_in_place(record, hashes, size)
        finally:
            record.discard()

    def _put_in_place(self, record, hashes, size):
        """The cube and its RECORD put in place; the outcome."""
        # The record is written before the cube goes in place: where it
        # cannot be (a full file system), no cube stands without it, which
        # the next run could not tell from another.
        try:
            recorded = hashes is not None and record.write(self.before.status, hashes, size)
        except OSError as error:
            return self.unrecorded(error)
        try:
            self.output.commit(self.final)
        except OSError as error:
            return self.failed(CANNOT_WRITE, f"cannot write {escaped(self.final)}: {error.strerror}")
        if recorded:
            try:
                record.place()
            except OSError as error:
                remove_quietly(self.final, self.directory_fd)
                return self.unrecorded(error, f"{escaped(self.final)} removed")
        return Outcome(self.plot, "converted", message=self.records.clear(), seconds=time.monotonic() - self.started)

    def unrecorded(self, error, what="not put in place"):
        """The failure of a cube whose record of what it is made from cannot
        be written: not put in place (or removed again), as a cube without
        its record would be converted again and could not be told up to date."""
        status = CANNOT_START if error.errno in SHORTAGE_ERRNOS else CANNOT_WRITE
        return self.failed(status, f"cannot write {escaped(self.final + INPUTS_ENDING)}, the record of what"
                                   f" {escaped(self.final)} is made from: {shortage(error)}: {what}")

    def failed(self, status, message, errors=None, keep_output=False):
        """A failure: its record (the message, or gridmorph's standard error)
        and what was written as NAME.cube.failed, where those are the
        batch's own; an existing NAME.cube is kept, and said to be stale
        when older than its inputs."""
        notes = self.records.write(f"{escaped(self.plot)} failed (status {status})",
                                   errors if errors else message + "\n",
                                   self.output if keep_output else None)
        message = one_line(message) + kept_cube_note(self.final, self.name, self.directory_fd) + notes
        return Outcome(self.plot, "failed", status, message, time.monotonic() - self.started)
