#!/bin/sh
# Installs the Debian package (dpkg-buildpackage, debian/), converts the
# bundled example with the installed program as the README tells a new user
# to (from /usr/share/doc/gridmorph/examples) and compares the cube file
# with REFERENCE_GRIDMORPH's, checks that man finds both pages, that GNU
# parallel is only recommended, that every picture the installed README
# shows is installed, and removes the package again.  Needs root (apt-get).
#   check_package.sh DEB REFERENCE_GRIDMORPH SOURCE_DIR
set -eu
deb=$(realpath "$1")
reference=$(realpath "$2")
source=$(realpath "$3")
dpkg-deb -c "$deb"
case "$(dpkg-deb -f "$deb" Depends)" in
  *parallel*) echo "depends on parallel, which only ssh hosts need"; exit 1 ;;
esac
test "$(dpkg-deb -f "$deb" Recommends)" = parallel
work=$(mktemp -d)
trap 'rm -rf "$work"; apt-get remove -y -qq gridmorph > /dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" > /dev/null
test "$(command -v gridmorph)" = /usr/bin/gridmorph
doc=/usr/share/doc/gridmorph
# The README's way to try it: its command line that copies the example
# (in a fenced block, or indented as a code block).
try=$(gzip -dc "$doc/README.md.gz" | sed -n 's/^ *\(cp \/usr\/share\/doc\/gridmorph\/examples.*\)$/\1/p')
test -n "$try" || { echo "the installed README tells no way to try the example"; exit 1; }
mkdir "$work/try" "$work/built"
(cd "$work/try" && sh -c "$try")
cp "$source/examples/coord" "$work/built/coord"
(cd "$work/built" && "$reference" "$source/examples/water.plt" > water.cube)
cmp "$work/try/water.cube" "$work/built/water.cube"
test "$(man -w gridmorph)" = /usr/share/man/man1/gridmorph.1.gz
test "$(man -w gridmorph-batch)" = /usr/share/man/man1/gridmorph-batch.1.gz
cp "$doc/examples/water.plt" "$work/try/batch.plt"
test "$(command -v gridmorph-batch)" = /usr/bin/gridmorph-batch
(cd "$work/try" && gridmorph-batch batch.plt)
cmp "$work/try/batch.cube" "$work/built/water.cube"
# The batch's modules were compiled as the package was configured (the
# batch itself writes no compiled files under /usr); removing the package
# takes them, and its folders, away.
ls /usr/lib/gridmorph/gridmorph_batch/__pycache__/command_line.*.pyc > /dev/null
for document in copyright changelog.gz README.md.gz; do
  test -f "$doc/$document"
done
pictures=$(gzip -dc "$doc/README.md.gz" | sed -n 's/.*!\[[^]]*\](\([^)]*\)).*/\1/p')
test -n "$pictures"
for picture in $pictures; do
  test -f "$doc/$picture" || { echo "the installed README shows $picture, which is not installed"; exit 1; }
done
apt-get remove -y -qq gridmorph > /dev/null
test ! -e /usr/bin/gridmorph
test ! -e /usr/bin/gridmorph-batch
test ! -e /usr/lib/gridmorph
echo "installed $deb, tried the example as the README says (the reference bytes, also with gridmorph-batch)," \
     "found the man pages and the README's pictures, removed it"
