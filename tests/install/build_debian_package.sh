#!/bin/sh
# Builds the Debian packages with dpkg-buildpackage from a clean copy of the
# checkout (the files git tracks, as they are in the working tree) in
# OUT_DIR/gridmorph-VERSION; the packages land in OUT_DIR, the build's log
# in OUT_DIR/dpkg-buildpackage.log.  The package's own test run is left
# out (DEB_BUILD_OPTIONS=nocheck): CI runs the tests on builds of its own.
# Further options go to dpkg-buildpackage (-b for the binary packages
# alone; -aarm64 -Pcross,nocheck for the arm64 cross build).
#   build_debian_package.sh SOURCE_DIR OUT_DIR [DPKG_BUILDPACKAGE_OPTION...]
set -eu
source=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
shift 2
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
tree=$out/gridmorph-$version
rm -rf "$tree"
mkdir "$tree"
(cd "$source" && git ls-files -z | tar --null -T - -c) | tar -x -C "$tree"
cd "$tree"
if ! DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS-}" dpkg-buildpackage -us -uc "$@" > "$out/dpkg-buildpackage.log" 2>&1; then
  tail -n 40 "$out/dpkg-buildpackage.log"
  echo "dpkg-buildpackage $* failed in $tree (log: $out/dpkg-buildpackage.log)"
  exit 1
fi
ls "$out"/*.deb
