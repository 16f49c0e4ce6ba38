#!/bin/sh
# Builds the binary packages (dpkg-buildpackage -b) of the checkout a second
# time, later, in a folder of another name and depth, under another umask,
# time zone and locale, and compares every .deb with the first build's in
# FIRST_OUT_DIR byte for byte (dpkg-buildpackage takes SOURCE_DATE_EPOCH
# from debian/changelog; the build folder is mapped away by Debian's
# file-prefix-map).
#   check_reproducible_deb.sh SOURCE_DIR FIRST_OUT_DIR
set -eu
source=$(realpath "$1")
first=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
second=$work/another/place
(umask 0002 && TZ=Pacific/Kiritimati LANG=C LC_ALL=C sh "$source/tests/install/build_debian_package.sh" "$source" "$second" -b) > /dev/null
found=0
for package in "$first"/*.deb; do
  found=$((found + 1))
  cmp "$package" "$second/$(basename "$package")" ||
    { echo "$(basename "$package") differs between $first and $second"; exit 1; }
done
test "$found" -gt 0 || { echo "no .deb in $first"; exit 1; }
echo "built again in $second: the same bytes in each of the $found .deb files"
