"""Renders docs/water-density.png: the bundled example's cube file as PyMOL
shows it, the molecule with an isosurface of its electron density.

    cmake --workflow --preset demo
    python3 -m pymol -cq docs/render_picture.py -- build/demo/demo/water.cube docs/water-density.png

(Debian's python3-pymol is PyMOL without its pymol command: python3 -m
pymol starts it.)  PyMOL reads the grid of a cube file; the atoms of the
same file come in through Open Babel (obabel, Debian's openbabel), as a PDB
file beside the picture.
"""
import subprocess
import sys
from pathlib import Path

from pymol import cmd

cube, picture = sys.argv[1], sys.argv[2]
atoms = Path(picture).with_suffix(".atoms.pdb")
subprocess.run(["obabel", "-icube", cube, "-opdb", "-O", str(atoms)], check=True, capture_output=True)
cmd.load(cube, "density", format="cube")
cmd.load(str(atoms), "water")
atoms.unlink()
cmd.isosurface("surface", "density", 0.02)
cmd.isomesh("inner", "density", 0.25)
cmd.set("transparency", 0.55, "surface")
cmd.color("skyblue", "surface")
cmd.color("orange", "inner")
cmd.hide("everything", "water")
cmd.show("sticks", "water")
cmd.show("spheres", "water")
cmd.set("sphere_scale", 0.3)
cmd.set("stick_radius", 0.15)
cmd.color("red", "water and elem O")
cmd.color("white", "water and elem H")
cmd.bg_color("white")
cmd.orient("water")
cmd.zoom("water", 2.8)
cmd.set("ray_opaque_background", 1)
cmd.png(picture, width=900, height=650, dpi=150, ray=1)
