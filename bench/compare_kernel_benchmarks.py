#!/usr/bin/env python3
"""Runs two or more builds' kernel benchmarks (bench/bench_kernels of each
build tree) in alternating rounds and prints, for every benchmark, the
median and range of each build's ratios to the first build's time in the
same round (the pairs cancel the load of a shared machine).  The time is the
processor time per iteration (the benchmarks run on one thread), which
waiting for a processor does not inflate; --real takes wall time instead.

    bench/compare_kernel_benchmarks.py [--rounds 7] [--filter REGEX] [--real] BUILD_DIR...
"""
import argparse
import json
import statistics
import subprocess
from pathlib import Path


def run(program, pattern, measure):
    """One run of every benchmark: name -> time per iteration."""
    done = subprocess.run([program, "--benchmark_format=json", f"--benchmark_filter={pattern}"],
                          check=True, capture_output=True, text=True)
    return {b["name"]: b[measure] for b in json.loads(done.stdout)["benchmarks"]
            if not b.get("error_occurred")}


def main():
    """Runs the builds' benchmarks in alternating rounds and prints the ratios."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--filter", default=".")
    parser.add_argument("--real", action="store_true", help="wall time instead of processor time")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    programs = [str(Path(b).resolve() / "bench" / "bench_kernels") for b in args.builds]
    measure = "real_time" if args.real else "cpu_time"
    rounds = [[run(p, args.filter, measure) for p in programs] for _ in range(args.rounds)]
    names = list(rounds[0][0])
    print(f"{args.rounds} alternating rounds; {measure} ratio to {args.builds[0]}: median (range)")
    print(f"{'benchmark':34}" + "".join(f"  {b:>30}" for b in args.builds[1:]))
    for name in names:
        cells = []
        for build in range(1, len(programs)):
            paired = [r[build][name] / r[0][name] for r in rounds]
            cells.append(f"{statistics.median(paired):.3f} ({min(paired):.3f} to {max(paired):.3f})")
        print(f"{name:34}" + "".join(f"  {c:>30}" for c in cells))


if __name__ == "__main__":
    main()
