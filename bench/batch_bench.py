#!/usr/bin/python3
"""Times gridmorph-batch against a plain sequential shell loop doing the same
conversions the same way (a temporary name, then a rename), side by side.

    bench/batch_bench.py [--rounds N] [--work DIR] [--sets large,small]
    bench/batch_bench.py --startup-against REVISION_OR_FILE [--rounds N] [--work DIR]
    bench/batch_bench.py --check-cost COUNT [--rounds N] [--work DIR]

Sets: "large", 8 density grids of 256^3 (made by bench_make_grid, 64 MB of
plot file and 221 MB of cube file each), and "small", 300 copies of the
bundled example, each in its own directory.  Builds the Release tree
build/bench (as run_bench.py does).  Each round runs the loop and the batch
(--force) once each, in alternating order, and the ratio batch / loop of
that pair is kept: the machine may be shared, and a pair's two runs see
about the same load.  Prints every pair, the medians of the times and of
the ratios, and the load average; the batch's cubes are checked equal to
the loop's.

With --startup-against, the batch's own start-up instead: this tree's
against another version (a git revision whose src/batch/ is taken whole,
or a single-file program), `--help` and a run over 300 directories whose
cubes are all up to date (no gridmorph started), in alternating pairs, the
medians of the times and of the ratios after / before printed.

With --check-cost, --check against the run it stands for: COUNT
directories whose cubes are all up to date, a run over them (no gridmorph
started, its job log written) and --check over them, in alternating pairs,
the medians of the times and of the ratios check / run printed.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from run_bench import ROOT, build  # noqa: E402  pylint: disable=wrong-import-position
sys.path.insert(0, str(ROOT / "src" / "batch"))
from gridmorph_batch import freshness  # noqa: E402  pylint: disable=wrong-import-position

BATCH = ROOT / "src" / "batch" / "gridmorph-batch"
# The directories of the start-up measurement.
COUNT = 300
# The loop a user would write: each conversion in its directory, to a
# temporary name, renamed once gridmorph ended with status 0.
LOOP = """
for plot in "$@"; do
  (cd "${plot%/*}" && "$GRIDMORPH" dens.plt > dens.loop.partial && mv dens.loop.partial dens.loop.cube)
done
"""


def make_grid(tree):
    """Writes a 256^3 density grid and its coord (bench_make_grid)."""
    return lambda plot: subprocess.run([tree / "bench" / "bench_make_grid", "density", "256", "256", "256", plot],
                                       check=True)


def copy_example(plot):
    """Copies the bundled example and its coord."""
    shutil.copy(ROOT / "examples" / "water.plt", plot)
    shutil.copy(ROOT / "examples" / "coord", plot.parent / "coord")


def make_sets(tree, work, wanted):
    """The plot files of each wanted set, made once into WORK, each in a
    directory of its own."""
    recipes = {"large": ("8 density grids of 256^3", 8, make_grid(tree)),
               "small": ("300 copies of the example", 300, copy_example)}
    sets = {}
    for name in wanted:
        title, count, make = recipes[name]
        plots = [work / name / f"calc{number}" / "dens.plt" for number in range(count)]
        for plot in plots:
            if not plot.exists():
                plot.parent.mkdir(parents=True, exist_ok=True)
                make(plot)
        sets[title] = plots
    return sets


def seconds(command, environment):
    """Wall time of one run, which must succeed."""
    start = time.perf_counter()
    subprocess.run(command, check=True, env=environment, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def measure(plots, gridmorph, rounds):
    """Paired rounds of the loop and the batch over PLOTS; prints them."""
    environment = dict(os.environ, GRIDMORPH=str(gridmorph), GRIDMORPH_BATCH_LOG=os.devnull)
    environment.pop("PARALLEL", None)
    names = [str(plot) for plot in plots]
    commands = {"loop": ["bash", "-c", LOOP, "loop", *names], "batch": [str(BATCH), "--force", *names]}
    loops, batches, ratios = [], [], []
    for round_number in range(rounds):
        order = ["batch", "loop"] if round_number % 2 else ["loop", "batch"]
        times = {name: seconds(commands[name], environment) for name in order}
        loops.append(times["loop"])
        batches.append(times["batch"])
        ratios.append(times["batch"] / times["loop"])
        print(f"  round {round_number + 1}: loop {loops[-1]:.2f} s, gridmorph-batch {batches[-1]:.2f} s, "
              f"ratio {ratios[-1]:.3f}", flush=True)
    for plot in plots:
        cube, loop_cube = plot.with_suffix(".cube"), plot.with_name("dens.loop.cube")
        if subprocess.run(["cmp", "-s", cube, loop_cube], check=False).returncode:
            sys.exit(f"{cube} differs from the loop's {loop_cube}")
    print(f"  medians of {rounds} pairs: loop {statistics.median(loops):.2f} s, gridmorph-batch "
          f"{statistics.median(batches):.2f} s; median of the pair ratios {statistics.median(ratios):.3f} "
          f"(from {min(ratios):.3f} to {max(ratios):.3f})", flush=True)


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


def up_to_date_tree(work, count=COUNT):
    """COUNT directories, each with a plot file, its coord and a newer cube
    made from them."""
    plots = []
    for number in range(count):
        directory = work / "tree" / f"calc{number}"
        directory.mkdir(parents=True, exist_ok=True)
        for name in ("dens.plt", "coord"):
            (directory / name).write_bytes(b"x")
            os.utime(directory / name, (1_000_000_000, 1_000_000_000))
        (directory / "dens.cube").write_bytes(b"cube")
        record_inputs(directory)
        plots.append(str(directory / "dens.plt"))
    return plots


def record_inputs(directory):
    """The record of the inputs the cube was made from, beside it, as the
    batch writes it (a batch that decides by clock order ignores it)."""
    fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    try:
        record = freshness.PendingRecord("dens.cube", fd)
        record.commit(freshness.input_status("dens.plt", fd), freshness.input_hashes("dens.plt", fd), 4)
    finally:
        os.close(fd)


def wall_and_processor_seconds(command, environment):
    """Wall time and processor time (user and system, of the process and
    its children) of one run, which must succeed: the processor time
    depends less on what else the machine runs."""
    start = time.perf_counter()
    with subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL) as child:
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode:
        sys.exit(f"{command[0]} ended with status {child.returncode}")
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def measure_versions(title, commands, environment, rounds):
    """Paired rounds of two versions of the batch (COMMANDS' "before" and
    "after", or any two names, the ratio second / first); prints the
    medians of the wall and processor times and of their pair ratios."""
    first, second = commands
    times = {(name, kind): [] for name in commands for kind in ("wall", "processor")}
    ratios = {"wall": [], "processor": []}
    for round_number in range(rounds):
        order = [second, first] if round_number % 2 else [first, second]
        pair = {name: dict(zip(("wall", "processor"), wall_and_processor_seconds(commands[name], environment)))
                for name in order}
        for kind, kind_ratios in ratios.items():
            for name in order:
                times[(name, kind)].append(pair[name][kind])
            kind_ratios.append(pair[second][kind] / pair[first][kind])
    for kind, kind_ratios in ratios.items():
        print(f"{title}, {kind} time: {first} {1000 * statistics.median(times[(first, kind)]):.1f} ms, {second} "
              f"{1000 * statistics.median(times[(second, kind)]):.1f} ms (medians of {rounds}); median of the pair "
              f"ratios {second} / {first} {statistics.median(kind_ratios):.3f} "
              f"(from {min(kind_ratios):.3f} to {max(kind_ratios):.3f})", flush=True)


def measure_startup(before_revision, work, rounds):
    """The batch's start-up, this tree's against BEFORE_REVISION's: --help,
    and a run over COUNT directories whose cubes are all up to date."""
    before = before_program(before_revision, work)
    plots = up_to_date_tree(work)
    environment = dict(os.environ, GRIDMORPH="/bin/false", GRIDMORPH_BATCH_LOG=os.devnull)
    environment.pop("PARALLEL", None)
    measure_versions("--help", {"before": [str(before), "--help"], "after": [str(BATCH), "--help"]}, environment,
                     rounds)
    measure_versions(f"{COUNT} files up to date", {"before": [str(before), *plots], "after": [str(BATCH), *plots]},
                     environment, rounds)


def measure_check(count, work, rounds):
    """--check over COUNT directories whose cubes are all up to date,
    against the run over them (which writes its job log)."""
    plots = up_to_date_tree(work, count)
    environment = dict(os.environ, GRIDMORPH="/bin/false", GRIDMORPH_BATCH_LOG=str(work / "check-cost.log"))
    environment.pop("PARALLEL", None)
    commands = {"run": [str(BATCH), *plots], "check": [str(BATCH), "--check", *plots]}
    measure_versions(f"{count} files up to date", commands, environment, rounds)


def main():
    """Builds, makes the inputs, measures each set."""
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--work", type=Path, default=None, help="where the inputs and cubes go (kept)")
    parser.add_argument("--sets", default="large,small")
    parser.add_argument("--startup-against", metavar="REVISION_OR_FILE",
                        help="measure the start-up against this revision's src/batch/ or this program instead")
    parser.add_argument("--check-cost", metavar="COUNT", type=int,
                        help="measure --check against a run over COUNT directories up to date instead")
    arguments = parser.parse_args()
    work = arguments.work or Path(tempfile.gettempdir()) / "gridmorph-batch-bench"
    work.mkdir(parents=True, exist_ok=True)
    print(f"processors {len(os.sched_getaffinity(0))}, load average before {os.getloadavg()}", flush=True)
    if arguments.check_cost:
        measure_check(arguments.check_cost, work, arguments.rounds)
        print(f"load average after {os.getloadavg()}")
        return
    if arguments.startup_against:
        measure_startup(arguments.startup_against, work, arguments.rounds)
        print(f"load average after {os.getloadavg()}")
        return
    tree = build()
    for title, plots in make_sets(tree, work, arguments.sets.split(",")).items():
        print(title, flush=True)
        measure(plots, tree / "gridmorph", arguments.rounds)
    print(f"load average after {os.getloadavg()}")


if __name__ == "__main__":
    main()
