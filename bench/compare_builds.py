#!/usr/bin/env python3
"""Times two or more gridmorph binaries side by side on one benchmark grid,
to /dev/null, alternating in every round, and prints each one's median, its
ratio to the first's median, and the median and range of its ratios to the
first within each round (the pairs cancel the load of a shared machine), of
wall time and of processor time (user and system, both threads; waiting for
a processor does not count).
All outputs are checked identical first.

    bench/compare_builds.py [--grid density-512] [--runs 7] [--work DIR] BINARY...
"""
import argparse
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
# run_bench sits beside this script, which is run as a program, not imported.
from run_bench import BUILD, GRIDS, build, timed  # noqa: E402  # pylint: disable=wrong-import-position


def output_digest(binaries, work):
    """The md5 of the binaries' cube text of grid.plt; exits unless all are equal."""
    outputs = set()
    for binary in binaries:
        done = subprocess.run(f"'{binary}' grid.plt | md5sum", shell=True, cwd=work, capture_output=True, text=True,
                              check=True)
        outputs.add(done.stdout)
    if len(outputs) != 1:
        sys.exit("the binaries' outputs differ")
    return outputs.pop().split()[0]


def print_ratios(binaries, times, cpu):
    """Each binary's median wall time, and its ratios to the first's."""
    first = statistics.median(times[binaries[0]])
    print("  median   of medians   paired: median (range)       processor time paired: median (range)")
    for binary in binaries:
        median = statistics.median(times[binary])
        paired = [t / t0 for t, t0 in zip(times[binary], times[binaries[0]])]
        paired_cpu = [t / t0 for t, t0 in zip(cpu[binary], cpu[binaries[0]])]
        print(f"{median:8.3f} s  {median / first:5.3f}x  {statistics.median(paired):6.3f}x "
              f"({min(paired):.3f} to {max(paired):.3f})  {statistics.median(paired_cpu):6.3f}x "
              f"({min(paired_cpu):.3f} to {max(paired_cpu):.3f})  {binary}")


def main():
    """Times the binaries given in alternating rounds and prints the ratios."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--grid", default="density-512", choices=sorted(GRIDS))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work", default="/tmp/gridmorph-bench")
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    binaries = [str(Path(b).resolve()) for b in args.binaries]
    kind, nx, ny, nz = GRIDS[args.grid]
    work = Path(args.work) / args.grid
    work.mkdir(parents=True, exist_ok=True)
    plot = work / "grid.plt"
    if not plot.exists():
        build()
        subprocess.run([BUILD / "bench" / "bench_make_grid", kind, str(nx), str(ny), str(nz), plot], check=True)
    digest = output_digest(binaries, work)
    times = {b: [] for b in binaries}
    cpu = {b: [] for b in binaries}
    for _ in range(args.runs):
        for binary in binaries:
            times[binary].append(timed([binary, "grid.plt"], work, "/dev/null", cpu[binary])[0])
    print(f"{args.grid}, {args.runs} alternating rounds to /dev/null, output md5 {digest}")
    print_ratios(binaries, times, cpu)


if __name__ == "__main__":
    main()
