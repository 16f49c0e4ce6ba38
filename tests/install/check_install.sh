#!/bin/sh
# Installs the build into a fresh prefix and runs the installed program on the
# bundled example: the cube file must equal the build's own; the installed
# (compressed) man pages must render without a warning; the documents and the
# module file are in place.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > /dev/null
test -x "$work/prefix/bin/gridmorph"
test -x "$work/prefix/bin/gridmorph-batch"
test -f "$work/prefix/lib/gridmorph/gridmorph_batch/command_line.py"
for document in share/man/man1/gridmorph.1.gz share/man/man1/gridmorph-batch.1.gz \
                share/doc/gridmorph/README.md.gz share/doc/gridmorph/changelog.gz share/doc/gridmorph/copyright \
                share/doc/gridmorph/docs/installing.md share/doc/gridmorph/docs/batch.md \
                share/doc/gridmorph/docs/performance.md \
                "share/modulefiles/gridmorph/$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt").lua"; do
  test -f "$work/prefix/$document" || { echo "not installed: $document"; exit 1; }
done
mkdir "$work/run"
cp "$source/examples/coord" "$work/run/coord"
cd "$work/run"
"$work/prefix/bin/gridmorph" "$source/examples/water.plt" > installed.cube
"$build/gridmorph" "$source/examples/water.plt" > built.cube
cmp installed.cube built.cube
test "$(head -n 1 installed.cube)" = " #Total density (HF/DFT/TDDFT), density itself"
command -v groff > /dev/null || { echo "skipped: groff is missing (apt-get install groff-base)"; exit 77; }
for page in gridmorph gridmorph-batch; do
  warnings=$(gzip -dc "$work/prefix/share/man/man1/$page.1.gz" | groff -ww -z -t -man 2>&1)
  test -z "$warnings" || { echo "$page.1: $warnings"; exit 1; }
done
echo "installed into $work/prefix and converted the example"
# The installed batch command, with the installed program.
command -v parallel > /dev/null || { echo "skipped: GNU parallel is missing (apt-get install parallel)"; exit 77; }
cp "$source/examples/water.plt" batch.plt
GRIDMORPH="$work/prefix/bin/gridmorph" "$work/prefix/bin/gridmorph-batch" batch.plt > /dev/null
cmp batch.cube built.cube
echo "and the installed gridmorph-batch converted it too"
