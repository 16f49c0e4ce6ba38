#!/usr/bin/python3
"""Times gridmorph-batch's start-up against another version of it, side by
side: `--help`, and a run over 300 directories whose cubes are all up to
date (no gridmorph started: the batch's own start, checks and report).

    bench/batch_startup_bench.py [--rounds N] [--before REVISION_OR_FILE] [--work DIR]

BEFORE is a git revision whose src/batch/ is taken whole (default: main) or
a single-file program; the version measured is this tree's launcher.  Each
round runs both, in alternating order, and keeps the ratio after / before
of that pair; the medians of the times and of the ratios are printed, with
the load average.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
AFTER = ROOT / "src" / "batch" / "gridmorph-batch"
COUNT = 300


def before_program(revision_or_file, work):
    """The other version's program: the file given, or the revision's
    src/batch/ exported into WORK."""
    if Path(revision_or_file).is_file():
        return Path(revision_or_file)
    target = work / "before"
    shutil.rmtree(target, ignore_errors=True)
    target.mkdir(parents=True)
    archive = subprocess.run(["git", "-C", str(ROOT), "archive", revision_or_file, "src/batch"], check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", str(target)], input=archive, check=True)
    return target / "src" / "batch" / "gridmorph-batch"


def up_to_date_tree(work):
    """COUNT directories, each with a plot file, its coord and a newer cube."""
    plots = []
    for number in range(COUNT):
        directory = work / "tree" / f"calc{number}"
        directory.mkdir(parents=True, exist_ok=True)
        for name in ("dens.plt", "coord"):
            (directory / name).write_bytes(b"x")
            os.utime(directory / name, (1_000_000_000, 1_000_000_000))
        (directory / "dens.cube").write_bytes(b"cube")
        plots.append(str(directory / "dens.plt"))
    return plots


def seconds(command, environment):
    """Wall time of one run, which must succeed."""
    start = time.perf_counter()
    subprocess.run(command, check=True, env=environment, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def measure(title, commands, environment, rounds):
    """Paired rounds of the two versions; prints the medians."""
    times = {"before": [], "after": []}
    ratios = []
    for round_number in range(rounds):
        order = ["after", "before"] if round_number % 2 else ["before", "after"]
        pair = {name: seconds(commands[name], environment) for name in order}
        for name, value in pair.items():
            times[name].append(value)
        ratios.append(pair["after"] / pair["before"])
    print(f"{title}: before {1000 * statistics.median(times['before']):.1f} ms, after "
          f"{1000 * statistics.median(times['after']):.1f} ms (medians of {rounds}); median of the pair ratios "
          f"after / before {statistics.median(ratios):.3f} (from {min(ratios):.3f} to {max(ratios):.3f})", flush=True)


def main():
    """Makes the tree, measures both kinds of start."""
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=41)
    parser.add_argument("--before", default="main")
    parser.add_argument("--work", type=Path, default=None, help="where the tree goes (kept)")
    arguments = parser.parse_args()
    work = arguments.work or Path(tempfile.gettempdir()) / "gridmorph-batch-startup-bench"
    work.mkdir(parents=True, exist_ok=True)
    before = before_program(arguments.before, work)
    plots = up_to_date_tree(work)
    environment = dict(os.environ, GRIDMORPH="/bin/false", GRIDMORPH_BATCH_LOG=os.devnull)
    environment.pop("PARALLEL", None)
    print(f"processors {len(os.sched_getaffinity(0))}, load average before {os.getloadavg()}", flush=True)
    measure("--help", {"before": [str(before), "--help"], "after": [str(AFTER), "--help"]}, environment,
            arguments.rounds)
    measure(f"{COUNT} files up to date", {"before": [str(before), *plots], "after": [str(AFTER), *plots]},
            environment, arguments.rounds)
    print(f"load average after {os.getloadavg()}")


if __name__ == "__main__":
    main()
