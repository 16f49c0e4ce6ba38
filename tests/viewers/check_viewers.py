#!/usr/bin/python3
"""Loads gridmorph's cube files with one of the tools chemists use (ASE,
Open Babel or PyMOL) the way users do, by a file name ending in .cube with
the tool's own format detection, and checks what it read against the plot
and coord files.

    check_viewers.py GRIDMORPH_BINARY SOURCE_DIR ase|openbabel|pymol

Converts the bundled water example and a signed, non-cubic orbital-like grid
(17 x 23 x 31), then checks atom count, atomic numbers, positions, grid shape,
origin, axis vectors and every grid value, within the precision of the
written fields.  When the tool (or numpy) is not installed, the check
reports itself skipped (exit status 77) and names the Debian package.
"""
import importlib
import math
import shutil
import struct
import subprocess
import sys
import tempfile
import typing
from pathlib import Path

SKIPPED = 77
# Each viewer: the Python modules and programs it needs, and their package.
NEEDS = {
    "ase": (["ase.io", "ase.io.cube", "ase.io.formats", "ase.units"], [], "python3-ase"),
    "openbabel": (["openbabel.openbabel"], ["obabel"], "python3-openbabel openbabel"),
    "pymol": (["pymol"], [], "python3-pymol"),
}

BINARY = Path(sys.argv[1])
SOURCE = Path(sys.argv[2])
VIEWER = sys.argv[3]
# The example's generator, which this check reuses for its second grid.
sys.path.insert(0, str(SOURCE / "examples"))
import make_example  # noqa: E402  # pylint: disable=wrong-import-position


def require(modules, programs, package):
    """Imports the modules; skips the check when any of them or a program is missing."""
    try:
        loaded = [importlib.import_module(module) for module in modules]
    except ImportError as error:
        print(f"skipped: {error} (apt-get install {package})")
        sys.exit(SKIPPED)
    for program in programs:
        if shutil.which(program) is None:
            print(f"skipped: {program} is missing (apt-get install {package})")
            sys.exit(SKIPPED)
    return loaded


(np,) = require(["numpy"], [], "python3-numpy")

BOHR_PER_ANGSTROM = 1.8897261339212517
FIXED_TOLERANCE = 0.5e-6 + 1e-9   # a fixed-point 12/6 field: half a unit of the 6th decimal
RELATIVE_VALUE_TOLERANCE = 5e-5  # 0.ddddd: half a unit of the 5th digit over the smallest mantissa 0.1
ELEMENTS = {"h": 1, "c": 6, "n": 7, "o": 8, "s": 16, "cl": 17}

failures = []


class Expected(typing.NamedTuple):
    """What a viewer must read: the grid's counts x, y, z, its origin and
    steps (bohr), the atoms (atomic number, position in bohr) and the values."""
    counts: tuple
    origin: list
    steps: list
    atoms: list
    grid: typing.Any


def check(condition, message):
    """Records and prints MESSAGE unless CONDITION holds."""
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def read_plot(data):
    """Counts, lower and upper bounds (x, y, z) and values [x, y, z] of a plot file."""
    nz, ny, nx = struct.unpack_from("<3i", data, 8)
    zmin, zmax, ymin, ymax, xmin, xmax = struct.unpack_from("<6f", data, 20)
    values = np.frombuffer(data, dtype="<f4", offset=44, count=nx * ny * nz)
    # x fastest in the file: index [k, j, i]; as (x, y, z) that is the transpose.
    grid = values.reshape(nz, ny, nx).transpose(2, 1, 0).astype(np.float64)
    return (nx, ny, nz), (xmin, ymin, zmin), (xmax, ymax, zmax), grid


def read_coord(text):
    """The atoms of a coord file: (atomic number, position)."""
    atoms = []
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if "$coord" in line)
    for line in lines[start + 1:]:
        if line.strip().startswith("$"):
            break
        x, y, z, symbol = line.split()[:4]
        atoms.append((ELEMENTS[symbol], (float(x), float(y), float(z))))
    return atoms


def bohr(extent_angstrom):
    """An extent in ångström as gridmorph turns it into bohr."""
    return np.float32(np.float64(np.float32(extent_angstrom)) * BOHR_PER_ANGSTROM)


def expected_geometry(counts, lower, upper):
    """The origin and steps (bohr) that the cube file must state."""
    origin = [float(bohr(v)) for v in lower]
    steps = [float(np.float32(bohr(hi) - bohr(lo))) / (n - 1) for n, lo, hi in zip(counts, lower, upper)]
    return origin, steps


def values_match(read, expected):
    """How many values read differ from the expected beyond the field's precision."""
    tolerance = RELATIVE_VALUE_TOLERANCE * np.abs(expected) + 1e-44
    bad = np.abs(read - expected) > tolerance
    return int(bad.sum())


def check_axes(label, axes, steps, rtol, atol):
    """Each axis vector read (bohr) is the step along its own axis."""
    for index, axis in enumerate(axes):
        expected_axis = [0.0, 0.0, 0.0]
        expected_axis[index] = steps[index]
        check(np.allclose(axis, expected_axis, rtol=rtol, atol=atol), f"{label}: axis {index} step {axis}")


def check_with_ase(name, cube_path, expected):
    """ASE's reader by name, and its cube reader for the grid and origin."""
    ase_io, ase_cube, ase_formats, ase_units = require(*NEEDS["ase"])
    path = str(cube_path)
    check(ase_formats.filetype(path) == "cube", f"{name} ASE: detects {ase_formats.filetype(path)!r}")
    read_atoms = ase_io.read(path)  # by name, as users call it
    with open(path, encoding="ascii") as cube_file:
        cube = ase_cube.read_cube(cube_file)  # the grid and its origin
    check(cube["atoms"] == read_atoms, f"{name} ASE: the reader by name gives other atoms")
    read_atoms = cube["atoms"]
    check(len(read_atoms) == len(expected.atoms), f"{name} ASE: atom count {len(read_atoms)}")
    check(list(read_atoms.numbers) == [z for z, _ in expected.atoms],
          f"{name} ASE: atomic numbers {list(read_atoms.numbers)}")
    for i, position in enumerate(read_atoms.positions / ase_units.Bohr):
        check(np.allclose(position, expected.atoms[i][1], rtol=0, atol=FIXED_TOLERANCE),
              f"{name} ASE: atom {i} at {position}")
    check(cube["data"].shape == expected.counts, f"{name} ASE: grid shape {cube['data'].shape}")
    check(np.allclose(cube["origin"] / ase_units.Bohr, expected.origin, rtol=0, atol=FIXED_TOLERANCE),
          f"{name} ASE: origin {cube['origin']}")
    cell = read_atoms.cell / ase_units.Bohr
    check_axes(f"{name} ASE", [cell[a] / expected.counts[a] for a in range(3)], expected.steps,
               rtol=0, atol=FIXED_TOLERANCE)
    bad = values_match(cube["data"], expected.grid)
    check(bad == 0, f"{name} ASE: {bad} grid values differ")


OPEN_BABEL_BOHR_PER_ANGSTROM = 1 / 0.529177249  # Open Babel's own constant


def check_with_open_babel(name, cube_path, expected):
    """Open Babel's command-line tool and its library (the grid as it holds it)."""
    (babel,) = require(*NEEDS["openbabel"])
    check_obabel_command(name, cube_path, expected, babel)
    conversion = babel.OBConversion()
    check(conversion.SetInFormat(conversion.FormatFromExt(str(cube_path))),
          f"{name} Open Babel: no format for the name")
    molecule = babel.OBMol()
    check(conversion.ReadFile(molecule, str(cube_path)), f"{name} Open Babel: cannot read")
    check(molecule.NumAtoms() == len(expected.atoms), f"{name} Open Babel: atom count {molecule.NumAtoms()}")
    check([atom.GetAtomicNum() for atom in babel.OBMolAtomIter(molecule)] == [z for z, _ in expected.atoms],
          f"{name} Open Babel: numbers")
    grids = [babel.toGridData(d) for d in molecule.GetAllData(babel.GridData)]
    check(len(grids) == 1, f"{name} Open Babel: {len(grids)} grids")
    check_open_babel_grid(f"{name} Open Babel", grids[0], expected)


def check_obabel_command(name, cube_path, expected, babel):
    """The command-line tool's molecule as XYZ (ångström, 5 decimals)."""
    xyz = subprocess.run(["obabel", str(cube_path), "-oxyz"], capture_output=True, text=True, check=True)
    lines = xyz.stdout.splitlines()
    check(int(lines[0]) == len(expected.atoms), f"{name} obabel: atom count {lines[0]}")
    table = babel.OBElementTable() if hasattr(babel, "OBElementTable") else None
    for i, (number, position) in enumerate(expected.atoms):
        fields = lines[2 + i].split()
        symbol = table.GetSymbol(number) if table else babel.GetSymbol(number)
        check(fields[0] == symbol, f"{name} obabel: atom {i} symbol {fields[0]}")
        read = [float(v) * OPEN_BABEL_BOHR_PER_ANGSTROM for v in fields[1:4]]
        check(np.allclose(read, position, rtol=0, atol=2e-5), f"{name} obabel: atom {i} at {read}")


def check_open_babel_grid(label, grid, expected):
    """An Open Babel grid's points, origin, axes and values."""
    nx, ny, nz = expected.counts
    check(grid.GetNumberOfPoints() == nx * ny * nz, f"{label}: {grid.GetNumberOfPoints()} points")

    def in_bohr(vector):
        return [vector.GetX() * OPEN_BABEL_BOHR_PER_ANGSTROM, vector.GetY() * OPEN_BABEL_BOHR_PER_ANGSTROM,
                vector.GetZ() * OPEN_BABEL_BOHR_PER_ANGSTROM]

    check(np.allclose(in_bohr(grid.GetOriginVector()), expected.origin, rtol=1e-6, atol=2e-6), f"{label}: origin")
    check_axes(label, [in_bohr(axis) for axis in (grid.GetXAxis(), grid.GetYAxis(), grid.GetZAxis())],
               expected.steps, rtol=1e-6, atol=2e-6)
    # Values in cube order (z fastest), and by index for the shape.
    flat = np.array(grid.GetValues(), dtype=np.float64)
    bad = values_match(flat.reshape(nx, ny, nz), expected.grid)
    check(bad == 0, f"{label}: {bad} grid values differ")
    corners = [(i, j, k) for i in (0, nx - 1) for j in (0, ny - 1) for k in (0, nz - 1)]
    for i, j, k in corners + [(nx // 2, ny // 3, nz // 4)]:
        check(values_match(np.array(grid.GetValue(i, j, k)), expected.grid[i, j, k]) == 0,
              f"{label}: value {i},{j},{k}")


def check_with_pymol(name, cube_path, expected):
    """PyMOL's map: its type, shape and values."""
    require(*NEEDS["pymol"])
    from pymol import cmd  # pylint: disable=import-outside-toplevel  # only once require found it
    cmd.reinitialize()
    cmd.load(str(cube_path), "cube")
    check(cmd.get_type("cube") == "object:map", f"{name} PyMOL: loaded as {cmd.get_type('cube')}")
    field = np.array(cmd.get_volume_field("cube"), dtype=np.float64)
    check(field.shape == expected.counts, f"{name} PyMOL: grid shape {field.shape}")
    if field.shape == expected.counts:
        bad = values_match(field, expected.grid)
        check(bad == 0, f"{name} PyMOL: {bad} grid values differ")


def convert(name, plot_data, coord_text):
    """Converts the plot file with gridmorph and checks what the viewer reads."""
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        (work / "in.plt").write_bytes(plot_data)
        (work / "coord").write_text(coord_text, encoding="utf-8")
        with open(work / "out.cube", "wb") as out:
            run = subprocess.run([str(BINARY), "in.plt"], cwd=work, stdout=out, stderr=subprocess.PIPE, check=False)
        check(run.returncode == 0 and run.stderr == b"", f"{name}: gridmorph ended {run.returncode} {run.stderr!r}")
        counts, lower, upper, grid = read_plot(plot_data)
        origin, steps = expected_geometry(counts, lower, upper)
        expected = Expected(counts, origin, steps, read_coord(coord_text), grid)
        check_with = {"ase": check_with_ase, "openbabel": check_with_open_babel, "pymol": check_with_pymol}
        check_with[VIEWER](name, work / "out.cube", expected)


def orbital_example():
    """A signed, p-like orbital on a non-cubic 17 x 23 x 31 grid."""
    atoms = [
        ("c", (0.1, -0.2, 0.3), []),
        ("o", (0.1, -0.2, 2.6), []),
        ("n", (-1.7, 1.1, -0.9), []),
        ("cl", (2.2, 1.9, -1.4), []),
        ("h", (-0.8, -1.9, 0.7), []),
    ]

    def orbital(x, y, z):
        distance = math.sqrt(x * x + y * y + z * z)
        return (z - 0.4 * y) * math.exp(-0.9 * distance) * 1.7

    data = make_example.plot_bytes(921, (17, 23, 31), (-4.1, -5.3, -6.7), (3.9, 5.9, 6.1), orbital)
    return data, make_example.coord_text(atoms)


def main():
    """Checks the water example and the orbital with the viewer named."""
    require(*NEEDS[VIEWER])
    convert("water", (SOURCE / "examples" / "water.plt").read_bytes(),
            (SOURCE / "examples" / "coord").read_text(encoding="utf-8"))
    data, coord = orbital_example()
    convert("orbital", data, coord)
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print(f"{VIEWER} reads both cube files as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
