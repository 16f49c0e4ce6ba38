#!/bin/sh
# Installs the build into a fresh prefix and runs the installed program on the
# bundled example: the cube file must equal the build's own; the installed man
# page must render without a warning.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > /dev/null
test -x "$work/prefix/bin/gridmorph"
test -f "$work/prefix/share/man/man1/gridmorph.1"
mkdir "$work/run"
cp "$source/examples/coord" "$work/run/coord"
cd "$work/run"
"$work/prefix/bin/gridmorph" "$source/examples/water.plt" > installed.cube
"$build/gridmorph" "$source/examples/water.plt" > built.cube
cmp installed.cube built.cube
test "$(head -n 1 installed.cube)" = " #Total density (HF/DFT/TDDFT), density itself"
warnings=$(groff -ww -z -t -man "$work/prefix/share/man/man1/gridmorph.1" 2>&1)
test -z "$warnings" || { echo "$warnings"; exit 1; }
echo "installed into $work/prefix and converted the example"
