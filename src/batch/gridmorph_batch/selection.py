"""Which listed plot files a run converts: each file once, two plot files of
one cube refused, and the missing, misnamed and up-to-date ones reported
instead of converted."""

import collections
import errno
import os

from .directory_files import missing_plot, open_directory, split_plot_path, up_to_date, written_names
from .failure_records import FailureRecords
from .messages import escaped
from .outcomes import Outcome
from .shared_facts import CANNOT_WRITE, NOT_FOUND, SAME_CUBE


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


def what_to_convert(plots, clashes, settings, force, report):
    """The plot files to convert; the others are reported: two plot files
    of one cube, a plot file its cube would replace, a missing one, and
    (without FORCE) one whose cube is newer than it and its coord."""
    todo = []
    for plot in plots:
        directory, name, stem = split_plot_path(plot)
        cube = stem + ".cube" + settings.ending
        try:
            directory_fd = open_directory(directory)
        except OSError as error:
            if error.errno in (errno.ENOENT, errno.ENOTDIR):
                report(Outcome(plot, "failed", NOT_FOUND, "no such plot file"))
            else:
                report(Outcome(plot, "failed", CANNOT_WRITE,
                               f"cannot enter the directory {escaped(directory)}: {error.strerror}"))
            continue
        try:
            if plot in clashes:
                message = f"not converted: {clashes[plot]} would give the same {escaped(cube)}"
                records = FailureRecords(stem, directory_fd, settings)
                records.write(f"{escaped(plot)} failed (status {SAME_CUBE})", message + "\n")
                report(Outcome(plot, "failed", SAME_CUBE, message))
            elif name in written_names(stem):
                report(Outcome(plot, "failed", SAME_CUBE,
                               "not converted: the plot file has the name of its own cube or failure record"))
            elif missing_plot(name, directory_fd):
                report(Outcome(plot, "failed", *missing_plot(name, directory_fd)))
            elif not force and up_to_date(cube, name, directory_fd):
                # An up-to-date cube ends what an earlier failure recorded.
                FailureRecords(stem, directory_fd, settings).clear()
                report(Outcome(plot, "skipped"))
            else:
                todo.append(plot)
        finally:
            os.close(directory_fd)
    return todo
