#!/usr/bin/env python3
"""Runs gridmorph builds for different processors on the same inputs and
checks that standard output, standard error and the exit status agree byte
for byte with the reference build's.

    check_same_bytes.py SOURCE_DIR REFERENCE_COMMAND OTHER_COMMAND...

Each command is a program, possibly with an emulator in front of it
("qemu-s390x-static build/s390x/gridmorph").  The inputs: the bundled
example, and grids of hazardous values (random bit patterns with NaN
payloads, subnormals and infinities; exact decimal ties; carries into a new
digit) in shapes that exercise the gather's whole slabs and remainders, and
headers whose extents and steps are subnormal, infinite or NaN.
"""
import os
import random
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

COORD = "$coord\n 0.0 0.0 0.0 o\n 1.43 -1.1 0.0 h\n -1.43 -1.1 -0.0 h\n$end\n"


def f32(bits):
    """The single-precision value of a bit pattern."""
    return struct.unpack("<f", struct.pack("<I", bits))[0]


# Extents whose steps are subnormal, infinite or NaN (an int is a bit pattern).
SUBNORMAL, NAN, INF = 0x00000005, f32(0x7fc00001), float("inf")
HEADERS = [
    ("subnormal extents", (0x80000001, 1e-39, SUBNORMAL, 2.0, -0.0, 0.0)),
    ("subnormal step difference", (1.2e-38, 1.3e-38, -1.0, 1.0, 0.0, 3.0)),
    ("infinite and NaN extents", (-INF, INF, NAN, 1.0, INF, INF)),
    ("extents beyond the field", (-60000.0, 3e38, -1.0, 1.0, -1.5, 1.5)),
]


def plot(nx, ny, nz, values, extents=(-1.0, 1.0, -1.0, 1.0, -1.5, 1.5), type_code=101):
    """A plot file: marker, type code, counts z, y, x, extents z, y, x
    (minimum, maximum), then the values as little-endian bit patterns."""
    xmin, xmax, ymin, ymax, zmin, zmax = extents
    head = struct.pack("<5i", 3, type_code, nz, ny, nx)
    head += b"".join(struct.pack("<I", e) if isinstance(e, int) else struct.pack("<f", e)
                     for e in (zmin, zmax, ymin, ymax, xmin, xmax))
    return head + struct.pack(f"<{len(values)}I", *values)


def hazard_patterns():
    """Values whose text takes a path of its own in the number conversion."""
    exact = [0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007fffff, 0x00800000, 0x7f7fffff, 0xff7fffff,
             0x7f800000, 0xff800000, 0x7fc00000, 0xffc00000, 0x7f800001, 0x7fbfffff, 0xffc00001]
    ties = [1234.25, 1234.75, 10.0625, 10.1875, 0.00390625, 123455.0, 99999.5, 9.999996, 65535.996, 65536.0,
            -1.0, 1.0, 1000.0, 1e-5, 0.0078125, 0.0234375, -123.456]
    exact += [struct.unpack("<I", struct.pack("<f", t))[0] for t in ties]
    exact += [0x013273c6, 0x03650064, 0x0677e8b4, 0x893405ee]  # near one half under a short multiplier
    return exact


def cases(source):
    """(name, plot file bytes, coord text or None for the usual one) of every case."""
    rng = random.Random(20261214)
    patterns = hazard_patterns()
    with open(os.path.join(source, "examples", "water.plt"), "rb") as example:
        yield "example", example.read(), None
    for nx, ny, nz in [(37, 23, 19), (16, 4, 64), (1, 1, 1000), (101, 3, 1), (5, 1, 7)]:
        count = nx * ny * nz
        values = [rng.getrandbits(32) for _ in range(count)]
        for i in range(0, count, 3):
            values[i] = patterns[(i // 3) % len(patterns)]
        yield f"random bits {nx}x{ny}x{nz}", plot(nx, ny, nz, values), None
    for name, extents in HEADERS:
        yield name, plot(2, 1, 1, [0x3f800000, 0x40000000], extents=extents), None
    yield "single points along every axis", plot(1, 1, 1, [0x3f800000]), None
    yield "negative counts", plot(-2, 3, 0, []), None
    yield "grid short by one value", plot(2, 2, 3, list(range(11))), None
    yield "atom line error", plot(2, 2, 3, list(range(12))), "$coord\n1 2 x c\n"


def run(command, directory, plot_bytes, coord):
    """Standard output, standard error and exit status of COMMAND on these inputs."""
    with open(os.path.join(directory, "in.plt"), "wb") as plot_file:
        plot_file.write(plot_bytes)
    with open(os.path.join(directory, "coord"), "w", encoding="utf-8") as coord_file:
        coord_file.write(coord)
    words = [os.path.abspath(w) if os.path.exists(w) else w for w in shlex.split(command)]
    done = subprocess.run(words + ["in.plt"], cwd=directory, capture_output=True, check=False)
    return done.stdout, done.stderr, done.returncode


def main():
    """Runs every case with each build; prints the differences and the counts."""
    source, reference, others = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(os.path.join(source, "examples", "coord"), encoding="utf-8") as example_coord:
        example_coord_text = example_coord.read()
    failures = 0
    checked = 0
    for name, plot_bytes, coord in cases(source):
        coord = coord if coord is not None else (example_coord_text if name == "example" else COORD)
        work = tempfile.mkdtemp()
        try:
            expected = run(reference, work, plot_bytes, coord)
            for other in others:
                got = run(other, work, plot_bytes, coord)
                checked += 1
                if got != expected:
                    failures += 1
                    print(f"DIFFERS: {name} with {other} (status {got[2]} against {expected[2]}, "
                          f"{len(got[0])} against {len(expected[0])} bytes of output)")
        finally:
            shutil.rmtree(work)
    print(f"{checked - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
