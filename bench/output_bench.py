#!/usr/bin/env python3
"""Times gridmorph writing its cube where users send it, against `cat`
writing the same bytes to the same place: a file in each directory given
(a tmpfs, the local disk), a pipe (`| cat > /dev/null` against
`cat cube | cat > /dev/null`) and /dev/null (against `cat grid.plt >
/dev/null`, the plot file's read alone).  With a second binary (an earlier
build), both also run side by side to /dev/null, on two processors and
pinned to one.  Every pair alternates within a round; the output of every
binary in every place is first compared byte for byte with the reference
cube.  Prints, per grid and case, the medians of the rounds' ratios (wall
and processor time: user and system, all threads), the medians of the
times, the nanoseconds per grid value, and each binary's peak resident
memory beside its limit (the plot file x 1.05 + 128 MiB).  gridmorph runs
a thread on every processor of its affinity: --cpus 0,1,2,3,4,5,6,7 runs
every command on eight.

    bench/output_bench.py --grids density-128,density-512 --places DIR,DIR [--runs 7] BINARY [EARLIER_BINARY]
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
from pathlib import Path

from run_bench import GRIDS, timed  # beside this script, on the path of a script run

ROOT = Path(__file__).resolve().parent.parent


def run(command, cwd, stdout_path="/dev/null"):
    """Wall time, processor time (user and system of the process and the
    children it waited for) and peak resident memory (MiB) of one run."""
    processor_time = []
    elapsed, peak = timed(command, cwd, stdout_path, processor_time)
    return elapsed, processor_time[0], peak


def make_grid(work, name):
    """The grid's plot file and coord file in work/name, made once."""
    kind, *counts = GRIDS[name]
    folder = work / name
    folder.mkdir(parents=True, exist_ok=True)
    plot = folder / "grid.plt"
    if not plot.exists():
        maker = work / "make_grid"
        if not maker.exists():
            subprocess.run(["c++", "-O2", "-std=c++20", "-o", maker, ROOT / "bench" / "make_grid.cpp"], check=True)
        subprocess.run([maker, kind, *map(str, counts), plot], check=True)
    return folder


class Case:
    """A pair of commands timed in alternation, the second the reference;
    `target` is the file both write to (removed before each run), if any."""

    def __init__(self, name, command, reference, target=None):
        self.name, self.command, self.reference, self.target = name, command, reference, target
        self.times = ([], [])
        self.cpu = ([], [])
        self.peak = 0.0

    def round(self, folder):
        """Runs the command, then the reference, once each."""
        for side, command in enumerate((self.command, self.reference)):
            if self.target is not None:
                self.target.unlink(missing_ok=True)
                os.sync()  # the last run's writeback is not this one's
            elapsed, cpu, peak = run(command, folder, self.target or "/dev/null")
            self.times[side].append(elapsed)
            self.cpu[side].append(cpu)
            if side == 0:
                self.peak = max(self.peak, peak)
        if self.target is not None:
            self.target.unlink(missing_ok=True)

    def report(self, values, limit):
        """Prints the medians of the rounds, for a grid of VALUES whose peak
        memory may reach LIMIT MiB."""
        ratio = statistics.median(a / b for a, b in zip(*self.times))
        cpu_ratio = statistics.median(a / b for a, b in zip(*self.cpu))
        spread = [a / b for a, b in zip(*self.times)]
        print(f"  {self.name:44s} {ratio:6.3f}x ({min(spread):.3f} to {max(spread):.3f})  "
              f"cpu {cpu_ratio:6.3f}x   {statistics.median(self.times[0]):7.3f} s / "
              f"{statistics.median(self.times[1]):7.3f} s   cpu {statistics.median(self.cpu[0]):6.3f} s / "
              f"{statistics.median(self.cpu[1]):6.3f} s   "
              f"{statistics.median(self.times[0]) / values * 1e9:6.3f} ns/value"
              f"   peak {self.peak:6.0f} / {limit:6.0f} MiB", flush=True)


def build_cases(folder, binary, earlier, places, first_cpu):
    """The cases of one grid, each binary's output checked first against
    the reference cube beside the grid."""
    reference = folder / "ref.cube"
    cases = []
    for place in places:
        target = place / "out.cube"
        for program in [binary] + ([earlier] if earlier else []):
            run([program, "grid.plt"], folder, target)
            if not filecmp.cmp(target, reference, shallow=False):
                sys.exit(f"{program} wrote other bytes to {target}")
        target.unlink()
        cases.append(Case(f"file in {place}", [binary, "grid.plt"], ["cat", reference], target))
        if earlier:
            cases.append(Case(f"file in {place}, over the earlier build", [binary, "grid.plt"],
                              [earlier, "grid.plt"], target))
    for program in [binary] + ([earlier] if earlier else []):
        piped = subprocess.run(f"'{program}' grid.plt | cmp - ref.cube", shell=True, cwd=folder, check=False)
        if piped.returncode != 0:
            sys.exit(f"{program} wrote other bytes to a pipe")
    cases.append(Case("pipe | cat", ["sh", "-c", f"'{binary}' grid.plt | cat"],
                      ["sh", "-c", "cat ref.cube | cat"]))
    cases.append(Case("/dev/null, over cat grid.plt", [binary, "grid.plt"], ["cat", "grid.plt"]))
    if earlier:
        cases.append(Case("/dev/null, over the earlier build", [binary, "grid.plt"], [earlier, "grid.plt"]))
        cases.append(Case("pinned to one processor, over the earlier build",
                          ["taskset", "-c", first_cpu, binary, "grid.plt"],
                          ["taskset", "-c", first_cpu, earlier, "grid.plt"]))
    return cases


def main():
    """Runs the cases of every grid asked for."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--grids", default="density-128,density-512,density-32x2048x2048")
    parser.add_argument("--places", default="", help="directories to write the cube file into, comma-separated")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work", default="/tmp/gridmorph-output-bench")
    parser.add_argument("--cpus", default="", help="processors to run every command on, as taskset -c takes them")
    parser.add_argument("binary")
    parser.add_argument("earlier", nargs="?")
    args = parser.parse_args()
    binary = str(Path(args.binary).resolve())
    earlier = str(Path(args.earlier).resolve()) if args.earlier else None
    places = [Path(p).resolve() for p in args.places.split(",") if p]
    work = Path(args.work).resolve()
    if args.cpus:
        os.sched_setaffinity(0, {int(cpu) for cpu in args.cpus.split(",")})  # inherited by every command
    first_cpu = str(min(os.sched_getaffinity(0)))
    print(f"load average before: {os.getloadavg()}; processors {sorted(os.sched_getaffinity(0))}")
    for name in args.grids.split(","):
        folder = make_grid(work, name)
        reference = folder / "ref.cube"
        run([binary, "grid.plt"], folder, reference)
        cases = build_cases(folder, binary, earlier, places, first_cpu)
        subprocess.run(["cat", reference, folder / "grid.plt"], stdout=subprocess.DEVNULL, check=True)
        for _ in range(args.runs):
            for case in cases:
                case.round(folder)
        print(f"{name}: {reference.stat().st_size / 1e6:.0f} MB of cube, {args.runs} rounds, "
              f"plot file {(folder / 'grid.plt').stat().st_size / 2**20:.0f} MiB; "
              f"load average {os.getloadavg()[0]:.2f}")
        print("  case                                         ratio (range)                   "
              "this / reference (medians)")
        kind_and_counts = GRIDS[name]
        values = kind_and_counts[1] * kind_and_counts[2] * kind_and_counts[3]
        limit = (folder / "grid.plt").stat().st_size / 2**20 * 1.05 + 128
        for case in cases:
            case.report(values, limit)
        reference.unlink()


if __name__ == "__main__":
    main()
