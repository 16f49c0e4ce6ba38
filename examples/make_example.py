#!/usr/bin/env python3
"""Writes the bundled example: a water molecule's electron density.

The density is a sum of spherical atomic densities built from normalised
exponential shells, rho(r) = sum n * a^3 / (8 pi) * exp(-a r) (bohr units),
with the hydrogen 1s density exactly (n = 1, a = 2) and, for oxygen, a 1s core
of two electrons and a valence shell of six, exponents twice the Slater
orbital exponents (7.66 and 2.25).  Good enough to look like a real density:
cusps at the nuclei, 10 electrons in all, values from about 300 down to
about 1e-6 at the box edge.

    python3 make_example.py [output directory]

writes water.plt (plot file, type code 101) and coord (atoms in bohr).
"""
import math
import struct
import sys
from pathlib import Path

BOHR_PER_ANGSTROM = 1.8897261339212517

# Symbol, position in bohr, shells (electrons, exponent of the density).
WATER = [
    ("o", (0.0, 0.0, -0.12918700), [(2, 15.32), (6, 4.50)]),
    ("h", (0.0, -1.49398100, 1.02511000), [(1, 2.0)]),
    ("h", (0.0, 1.49398100, 1.02511000), [(1, 2.0)]),
]


def coord_text(atoms):
    """The coord file of these atoms."""
    lines = ["$coord"]
    for symbol, (x, y, z), _ in atoms:
        lines.append(f"   {x:18.14f}   {y:18.14f}   {z:18.14f}      {symbol}")
    lines.append("$end")
    return "\n".join(lines) + "\n"


def grid_axes(counts, lower_bohr, upper_bohr):
    """Each axis's grid points as the cube file will state them: from the
    bounds in bohr."""
    return [[lower + (upper - lower) * i / (count - 1) for i in range(count)]
            for count, lower, upper in zip(counts, lower_bohr, upper_bohr)]


def plot_bytes(type_code, counts, lower_bohr, upper_bohr, value_at):
    """The plot file: marker, type code, counts z, y, x, bounds in ångström
    (z, y, x, each minimum then maximum), then the values with x fastest."""
    nx, ny, nz = counts
    lower = [v / BOHR_PER_ANGSTROM for v in lower_bohr]
    upper = [v / BOHR_PER_ANGSTROM for v in upper_bohr]
    header = struct.pack("<5i", 3, type_code, nz, ny, nx)
    header += struct.pack("<6f", lower[2], upper[2], lower[1], upper[1], lower[0], upper[0])
    x_axis, y_axis, z_axis = grid_axes(counts, lower_bohr, upper_bohr)
    values = [value_at(x, y, z) for z in z_axis for y in y_axis for x in x_axis]
    return header + struct.pack(f"<{len(values)}f", *values)


def density(atoms):
    """The function rho(x, y, z) of these atoms' density."""
    def rho(x, y, z):
        total = 0.0
        for _, (atom_x, atom_y, atom_z), shells in atoms:
            distance = math.sqrt((x - atom_x) ** 2 + (y - atom_y) ** 2 + (z - atom_z) ** 2)
            for electrons, exponent in shells:
                total += electrons * exponent ** 3 / (8 * math.pi) * math.exp(-exponent * distance)
        return total
    return rho


def main():
    """Writes water.plt and coord into the folder given, or beside this script."""
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    margin = 4.0  # bohr beyond the outermost nuclei
    lower = [min(p[i] for _, p, _ in WATER) - margin for i in range(3)]
    upper = [max(p[i] for _, p, _ in WATER) + margin for i in range(3)]
    counts = (56, 64, 60)
    (out / "water.plt").write_bytes(plot_bytes(101, counts, lower, upper, density(WATER)))
    (out / "coord").write_text(coord_text(WATER))


if __name__ == "__main__":
    main()
