#!/bin/sh
# Installs the Debian package that `cmake --workflow --preset package` made,
# converts the bundled example with the installed program and compares the
# cube file with the build's own, checks that man finds the page, and removes
# the package again.  Needs root (apt-get).
#   check_package.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/gridmorph_${version}_$(dpkg --print-architecture).deb"
test -f "$deb" || { echo "no package $deb"; exit 1; }
dpkg-deb -c "$deb"
work=$(mktemp -d)
trap 'rm -rf "$work"; apt-get remove -y -qq gridmorph > /dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" > /dev/null
test "$(command -v gridmorph)" = /usr/bin/gridmorph
cp "$source/examples/coord" "$work/coord"
cd "$work"
/usr/bin/gridmorph "$source/examples/water.plt" > installed.cube
"$build/gridmorph" "$source/examples/water.plt" > built.cube
cmp installed.cube built.cube
test "$(man -w gridmorph)" = /usr/share/man/man1/gridmorph.1.gz
test "$(man -w gridmorph-batch)" = /usr/share/man/man1/gridmorph-batch.1.gz
cp "$source/examples/water.plt" batch.plt
test "$(command -v gridmorph-batch)" = /usr/bin/gridmorph-batch
gridmorph-batch batch.plt
cmp batch.cube built.cube
# The batch's modules were compiled as the package was configured (the
# batch itself writes no compiled files under /usr); removing the package
# takes them, and its folders, away.
ls /usr/lib/gridmorph/gridmorph_batch/__pycache__/command_line.*.pyc > /dev/null
for document in copyright changelog.gz README.md.gz; do
  test -f "/usr/share/doc/gridmorph/$document"
done
apt-get remove -y -qq gridmorph > /dev/null
test ! -e /usr/bin/gridmorph
test ! -e /usr/bin/gridmorph-batch
test ! -e /usr/lib/gridmorph
echo "installed $deb, converted the example exactly (also with gridmorph-batch), found the man pages, removed it"
