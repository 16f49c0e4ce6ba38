#!/usr/bin/python3
"""Times gridmorph-batch against a plain sequential shell loop doing the same
conversions the same way (a temporary name, then a rename), side by side.

    bench/batch_bench.py [--rounds N] [--work DIR] [--sets large,small]

Sets: "large", 8 density grids of 256^3 (made by bench_make_grid, 64 MB of
plot file and 221 MB of cube file each), and "small", 300 copies of the
bundled example, each in its own directory.  Builds the Release tree
build/bench (as run_bench.py does).  Each round runs the loop and the batch
(--force) once each, in alternating order, and the ratio batch / loop of
that pair is kept: the machine may be shared, and a pair's two runs see
about the same load.  Prints every pair, the medians of the times and of
the ratios, and the load average; the batch's cubes are checked equal to
the loop's.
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

BATCH = ROOT / "src" / "batch" / "gridmorph-batch"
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


def main():
    """Builds, makes the inputs, measures each set."""
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--work", type=Path, default=None, help="where the inputs and cubes go (kept)")
    parser.add_argument("--sets", default="large,small")
    arguments = parser.parse_args()
    tree = build()
    work = arguments.work or Path(tempfile.gettempdir()) / "gridmorph-batch-bench"
    work.mkdir(parents=True, exist_ok=True)
    print(f"processors {len(os.sched_getaffinity(0))}, load average before {os.getloadavg()}", flush=True)
    for title, plots in make_sets(tree, work, arguments.sets.split(",")).items():
        print(title, flush=True)
        measure(plots, tree / "gridmorph", arguments.rounds)
    print(f"load average after {os.getloadavg()}")


if __name__ == "__main__":
    main()
