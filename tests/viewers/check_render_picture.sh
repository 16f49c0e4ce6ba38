#!/bin/sh
# Runs the command docs/render_picture.py names (PyMOL as Debian's
# python3-pymol has it, Open Babel's obabel) on the example's cube file from
# GRIDMORPH, into a folder of its own: the picture must come out as a PNG of
# the README picture's size.
#   check_render_picture.sh SOURCE_DIR GRIDMORPH
set -eu
source=$(realpath "$1")
gridmorph=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command=$(sed -n 's/^    \(.*docs\/render_picture\.py --\) .*$/\1/p' "$source/docs/render_picture.py")
test -n "$command" || { echo "docs/render_picture.py names no command that runs it"; exit 1; }
cp "$source/examples/coord" "$work/coord"
cd "$work"
"$gridmorph" "$source/examples/water.plt" > water.cube
ln -s "$source/docs" docs
# Debian's python3 first, as for a user of python3-pymol.
# shellcheck disable=SC2086 # the command's words
PATH=/usr/bin:$PATH $command water.cube picture.png > pymol.log 2>&1 || { cat pymol.log; echo "failed: $command"; exit 1; }
size() { od -An -tu1 -j16 -N8 "$1" | tr -s ' ' | sed 's/^ //'; }
test "$(head -c 8 picture.png | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a || { echo "not a PNG"; exit 1; }
test "$(size picture.png)" = "$(size "$source/docs/water-density.png")" ||
  { echo "picture of width and height $(size picture.png), the README's $(size "$source/docs/water-density.png")"; exit 1; }
echo "$command water.cube picture.png: a PNG of the README picture's size"
