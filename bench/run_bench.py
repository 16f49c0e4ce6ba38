#!/usr/bin/env python3
"""Measures gridmorph against the straightforward snprintf converter and
against writing the same number of bytes from memory, side by side.

    bench/run_bench.py [--runs N] [--work DIR] [--grids NAME,...] [--kernels auto,avx512,...]

Builds the Release tree build/bench (with the benchmark tools), and for each
value kernel other than "auto" a tree build/bench-KERNEL whose program is
fixed to that kernel; generates the grids into DIR (kept for later runs),
then for each grid takes N rounds, each round running in turn: the product
of every kernel to /dev/null and to a file, the baseline to /dev/null, the
reference write of as many bytes to a file.  Every kernel's output is
checked identical to the baseline's.  The
inputs are read once first so that they sit in the page cache.  Prints
medians, ratios, values per second, nanoseconds per value, output MB/s and
peak resident memory.

The large grids (LARGE) are timed to /dev/null only: the baseline would
take minutes a run and their cube files are 7 and 14 GB.  Their output is
still checked against the baseline's, by checksums taken through pipes.
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"

GRIDS = {
    "density-128": ("density", 128, 128, 128),
    "density-256": ("density", 256, 256, 256),
    "density-512": ("density", 512, 512, 512),
    "orbital-512": ("orbital", 512, 512, 512),
    "density-64x64x4096": ("density", 64, 64, 4096),
    "density-4096x64x64": ("density", 4096, 64, 64),
    "density-2048x2048x8": ("density", 2048, 2048, 8),
    "density-1024": ("density", 1024, 1024, 1024),
    "density-32x2048x2048": ("density", 32, 2048, 2048),
}
LARGE = {"density-1024", "density-32x2048x2048"}


def build(kernel="auto"):
    """Builds the tree for one kernel; returns its directory."""
    tree = BUILD if kernel == "auto" else BUILD.with_name(f"bench-{kernel}")
    subprocess.run(["cmake", "-S", ROOT, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DGRIDMORPH_BENCH=ON", "-DGRIDMORPH_TESTS=OFF", f"-DGRIDMORPH_KERNEL={kernel}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree], check=True, stdout=subprocess.DEVNULL)
    return tree


def timed(command, cwd, stdout_path, processor_time=None):
    """Wall time and peak resident memory (MiB) of one run; the processor
    time (user and system, all threads) is appended to processor_time if
    given."""
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        with subprocess.Popen(command, cwd=cwd, stdout=out) as process:
            _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{command} failed with status {status}")
    if processor_time is not None:
        processor_time.append(usage.ru_utime + usage.ru_stime)
    return elapsed, usage.ru_maxrss / 1024


def digest(program, work):
    """The byte count and checksum of a program's cube text, read from a pipe."""
    checksum, count = hashlib.md5(), 0
    with subprocess.Popen([program, "grid.plt"], cwd=work, stdout=subprocess.PIPE) as process:
        while chunk := process.stdout.read(1 << 20):
            checksum.update(chunk)
            count += len(chunk)
    if process.returncode != 0:
        sys.exit(f"{program} failed in {work}")
    return count, checksum.hexdigest()


# One table row per grid and kernel, measured step by step: one function
# keeps the order of the runs visible.
def main():  # pylint: disable=too-many-locals,too-many-branches,too-many-statements
    """Builds, generates the grids, times the rounds and prints the table."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default="/tmp/gridmorph-bench")
    parser.add_argument("--grids", default=",".join(GRIDS))
    parser.add_argument("--kernels", default="auto")
    args = parser.parse_args()
    build()
    kernels = args.kernels.split(",")
    products = {kernel: build(kernel) / "gridmorph" for kernel in kernels}
    baseline = BUILD / "bench" / "bench_baseline"
    reference = BUILD / "bench" / "bench_write_reference"
    print(f"machine: {os.cpu_count()} cores, {os.uname().machine}; {args.runs} paired rounds; medians\n")
    header = ("grid", "kernel", "to kernel 1", "values", "plot MB", "cube MB", "product s", "baseline s", "speed-up",
              "to file s", "write s", "file/write", "Mvalues/s", "ns/value", "MB/s", "peak RSS MiB", "RSS limit MiB")
    print(" | ".join(header))
    print(" | ".join("---" for _ in header))
    for name in args.grids.split(","):
        kind, nx, ny, nz = GRIDS[name]
        work = Path(args.work) / name
        work.mkdir(parents=True, exist_ok=True)
        plot = work / "grid.plt"
        if not plot.exists():
            subprocess.run([BUILD / "bench" / "bench_make_grid", kind, str(nx), str(ny), str(nz), plot], check=True)
        with open(plot, "rb") as plot_file:  # into the page cache, in chunks: a child
            while plot_file.read(1 << 24):   # inherits this process's peak memory
                pass
        large = name in LARGE
        out_file = work / "out.cube"
        if large:
            expected = digest(baseline, work)
        for kernel, product in products.items():
            if large:
                cube_bytes, checksum = digest(product, work)
                same = (cube_bytes, checksum) == expected
            else:
                timed([product, "grid.plt"], work, out_file)
                cube_bytes = out_file.stat().st_size
                same = subprocess.run(f"'{baseline}' grid.plt | cmp -s - out.cube", shell=True, cwd=work,
                                      check=False).returncode == 0
            if not same:
                sys.exit(f"{name}: the baseline's cube text differs from the {kernel} kernel's")
        rounds = {key: [] for key in ["baseline", "write"] + [f"{k} {w}" for k in kernels for w in ("null", "file")]}
        rss = {kernel: [] for kernel in kernels}
        for _ in range(args.runs):
            for kernel, product in products.items():
                seconds, peak = timed([product, "grid.plt"], work, "/dev/null")
                rounds[f"{kernel} null"].append(seconds)
                rss[kernel].append(peak)
                if not large:
                    seconds, peak = timed([product, "grid.plt"], work, out_file)
                    rounds[f"{kernel} file"].append(seconds)
                    rss[kernel].append(peak)
            if not large:
                rounds["baseline"].append(timed([baseline, "grid.plt"], work, "/dev/null")[0])
                rounds["write"].append(timed([reference, str(cube_bytes)], work, work / "reference.out")[0])
        if not large:
            (work / "reference.out").unlink()
        medians = {key: statistics.median(times) if times else float("nan") for key, times in rounds.items()}
        values = nx * ny * nz
        plot_mb = plot.stat().st_size / 1e6
        limit = plot.stat().st_size * 1.05 / 2**20 + 64
        for kernel in kernels:
            product_s, file_s = medians[f"{kernel} null"], medians[f"{kernel} file"]
            baseline_s, write_s = medians["baseline"], medians["write"]
            row = [
                name, kernel, f"{product_s / medians[f'{kernels[0]} null']:.2f}", f"{values:,}", f"{plot_mb:.0f}",
                f"{cube_bytes / 1e6:.0f}", f"{product_s:.3f}", f"{baseline_s:.2f}",
                f"{baseline_s / product_s:.1f}x", f"{file_s:.3f}", f"{write_s:.3f}", f"{file_s / write_s:.2f}",
                f"{values / product_s / 1e6:.0f}", f"{product_s / values * 1e9:.1f}",
                f"{cube_bytes / product_s / 1e6:.0f}",
                f"{max(rss[kernel]):.0f}", f"{limit:.0f}"]
            print(" | ".join("—" if "nan" in cell else cell for cell in row))  # not timed on a large grid
        out_file.unlink(missing_ok=True)


if __name__ == "__main__":
    main()
