"""Which listed plot files a run converts: each file once, two plot files of
one cube refused, and the missing, misnamed and up-to-date ones reported
instead of converted."""

import collections
import errno
import os

from .directory_files import missing_plot, open_directory, split_plot_path, unusable_coord, written_names
from .failure_records import FailureRecords, unrecorded_shortage
from .freshness import CANNOT_TELL, UP_TO_DATE, cube_state
from .messages import SHORTAGE_ERRNOS, escaped
from .outcomes import Outcome
from .shared_facts import CANNOT_START, CANNOT_WRITE, COORD_UNUSABLE, NOT_FOUND, SAME_CUBE


def distinct_plots(names):
    """The names, each file once (by its directory's identity and its name,
    so that a/x.plt and ./a/x.plt are one), and the names whose cube another
    listed plot file that exists would also give (same directory, same stem)."""
    seen = set()
    plots = []
    stems = collections.defaultdict(set)
    for name in names:
        directory, base, stem = split_plot_path(name)
        try:
            directory_fd = open_directory(directory)
        except OSError:
            where, exists = os.path.normpath(directory), False
        else:
            info = os.fstat(directory_fd)
            where, exists = (info.st_dev, info.st_ino), missing_plot(base, directory_fd) is None
            os.close(directory_fd)
        if (where, base) in seen:
            continue
        seen.add((where, base))
        plots.append(name)
        if exists:
            stems[(where, stem)].add(name)
    clashes = {}
    for names_of_stem in stems.values():
        if len(names_of_stem) > 1:
            for name in names_of_stem:
                others = ", ".join(escaped(other) for other in sorted(names_of_stem - {name}))
                clashes[name] = others
    return plots, clashes


def refusal(plot, clashes, settings, directory_fd):
    """(status, message, whether a failure record keeps it) of a listed plot
    file that cannot be converted, or None: two plot files of one cube, a
    plot file its cube would replace, a folder, a missing plot file, and a
    coord that gridmorph cannot read."""
    _, name, stem = split_plot_path(plot)
    if plot in clashes:
        return SAME_CUBE, f"not converted: {clashes[plot]} would give the same " \
                          f"{escaped(stem + '.cube' + settings.compression.ending)}", True
    if name in written_names(stem):
        return SAME_CUBE, "not converted: the plot file has the name of its own cube or failure record", False
    if not name:  # calc1/, as tab completion gives a folder
        return NOT_FOUND, "a directory, not a plot file", False
    missing = missing_plot(name, directory_fd)
    if missing:
        return (*missing, False)
    coord = unusable_coord(directory_fd)
    return (COORD_UNUSABLE, coord, True) if coord else None


def refused_outcome(plot, refused, records):
    """The failure of a REFUSED plot file, its failure record written where
    it keeps one."""
    status, message, recorded = refused
    if recorded:
        records.write(f"{escaped(plot)} failed (status {status})", message + "\n")
    return Outcome(plot, "failed", status, message)


def directory_failure(plot, error):
    """(status, message) of a listed plot file whose directory cannot be
    opened with ERROR (not a limit of the machine)."""
    if error.errno in (errno.ENOENT, errno.ENOTDIR):
        return NOT_FOUND, "no such plot file"
    return CANNOT_WRITE, f"cannot enter the directory {escaped(split_plot_path(plot)[0])}: {error.strerror}"


def decide(plot, clashes, settings, directory_fd, refresh=False):
    """What a run makes of a listed plot file, its directory open: (its
    refusal, as refusal() tells it, or None; when not refused, its cube's
    state, as cube_state tells it, REFRESH passed on).  A run converts what
    is neither refused, up to date nor of a record it cannot read; --check
    reports it, decided here the same way (without REFRESH: it writes nothing)."""
    refused = refusal(plot, clashes, settings, directory_fd)
    if refused:
        return refused, None
    _, name, stem = split_plot_path(plot)
    return None, cube_state(stem + ".cube" + settings.compression.ending, name, directory_fd, refresh)


def what_to_convert(plots, clashes, settings, force, report):
    """The plot files to convert; the others are reported: those refused,
    (without FORCE) those whose cube is up to date or whose record cannot
    be read, and those a limit of the machine (no descriptor left) keeps
    from even being looked at (status 84, as when gridmorph cannot start)."""
    todo = []
    for plot in plots:
        directory = split_plot_path(plot)[0]
        try:
            directory_fd = open_directory(directory)
        except OSError as error:
            if error.errno in SHORTAGE_ERRNOS:
                report(Outcome(plot, "failed", CANNOT_START, unrecorded_shortage(plot, settings, error)))
            else:
                report(Outcome(plot, "failed", *directory_failure(plot, error)))
            continue
        try:
            if to_convert(plot, clashes, settings, force, report, directory_fd):
                todo.append(plot)
        except OSError as error:
            if error.errno not in SHORTAGE_ERRNOS:
                raise
            report(Outcome(plot, "failed", CANNOT_START, unrecorded_shortage(plot, settings, error)))
        finally:
            os.close(directory_fd)
    return todo


def to_convert(plot, clashes, settings, force, report, directory_fd):  # pylint: disable=too-many-arguments
    """Whether PLOT is to be converted; if not, its outcome is reported:
    refused, up to date, or whether it is cannot be told."""
    # --force converts without reading what the cube was made from.
    refused, state = (refusal(plot, clashes, settings, directory_fd), None) if force else \
        decide(plot, clashes, settings, directory_fd, refresh=True)
    records = FailureRecords(split_plot_path(plot)[2], directory_fd, settings)
    if refused:
        report(refused_outcome(plot, refused, records))
        return False
    if force:
        return True
    if state[0] == UP_TO_DATE:
        # An up-to-date cube ends what an earlier failure recorded.
        report(Outcome(plot, "skipped", message=records.clear()))
    elif state[0] == CANNOT_TELL:  # another user's record, unreadable: neither stale nor failed
        report(Outcome(plot, "not converted", message=state[1]))
    return state[0] not in (UP_TO_DATE, CANNOT_TELL)
