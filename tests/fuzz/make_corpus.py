#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into corpus/."""
import struct
from pathlib import Path

HERE = Path(__file__).parent / "corpus"

LINES = [
    "1.0 2.0 3.0 c", "3*0.0 h", "1,2,3,c", "0 0 0 '  o'", "1 2 3 /", ",1,,2 c", "1e5.0 2 3 c",
    "2* 3 'o''h'", "-2.5E-1 +7 3.0d0 o", "1 2 3", "1 2 3 'c", "\t1\t2\t3\tcl", "1e400 0 0 h",
    "0*1 2 3 c", "+-1 2 3 c", ".e5 2 3 c", "1 2 3 \"a,b/c\"", "9*1", "1 2*/", "1e-310 -0.0 5. x",
]

COORDS = {
    "water": "$coord\n 0 0 -0.129 o\n 0 -1.49 1.02 h\n 0 1.49 1.02 h\n$end\n",
    "comments": "$title\n$coord\n 0 0 0 o\n# c\n 1 0 0 h\n$user\n 2 2 2 c\n",
    "crlf": "$coord\r\n0 0 0 h\r\n$end\r\n",
    "no_marker": "$title\nwater\n$end\n",
    "blank_line": "$coord\n0 0 0 h\n\n$end\n",
    "tab_terminator": "$coord\n0 0 0 h\n\t$end\n",
    "slash": "$coord\n0 0 0 o\n1 1 1 /\n",
    "marker_last": "$coord",
    "long_line": "$coord\n" + "1 2 3 c" + " " * 200 + "x\n",
}


def plot(marker=3, code=101, counts=(2, 2, 3), values=12):
    """A plot file: its header (MARKER, type CODE, COUNTS x, y, z) and VALUES values."""
    nx, ny, nz = counts
    head = struct.pack("<5i", marker, code, nz, ny, nx) + struct.pack("<6f", -1.5, 1.5, -1, 1, -1, 1)
    return head + struct.pack(f"<{values}f", *[0.25 * (i + 1) * (-1) ** i for i in range(values)])


def run_input(plot_bytes, coord_text):
    """A whole-run harness input: the plot file's length, the plot file, the coord text."""
    return struct.pack("<I", len(plot_bytes)) + plot_bytes + coord_text.encode()


RUNS = {
    "worked": run_input(plot(), COORDS["water"]),
    "short_grid": run_input(plot(values=11), COORDS["water"]),
    "header_only": run_input(plot()[:44], COORDS["water"]),
    "counts_missing": run_input(plot()[:16], COORDS["water"]),
    "extents_missing": run_input(plot()[:30], COORDS["water"]),
    "marker_2": run_input(plot(marker=2), COORDS["water"]),
    "zero_count": run_input(plot(counts=(2, 0, 3), values=0), COORDS["water"]),
    "negative": run_input(plot(counts=(-2, 3, 1), values=0), COORDS["comments"]),
    "no_marker": run_input(plot(), COORDS["no_marker"]),
    "fragment": run_input(plot()[:-2], COORDS["crlf"]),
    "type_921": run_input(plot(code=921, counts=(1, 1, 7), values=7), COORDS["slash"]),
}


def main():
    """Writes each harness's seed files."""
    for sub in ("free_form", "coord", "whole_run"):
        (HERE / sub).mkdir(parents=True, exist_ok=True)
    for i, line in enumerate(LINES):
        (HERE / "free_form" / f"line{i:02d}").write_text(line)
    for name, text in COORDS.items():
        (HERE / "coord" / name).write_text(text)
    for name, data in RUNS.items():
        (HERE / "whole_run" / name).write_bytes(data)


if __name__ == "__main__":
    main()
