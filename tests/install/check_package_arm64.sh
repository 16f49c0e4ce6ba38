#!/bin/sh
# Checks the cross-built arm64 Debian package (dpkg-buildpackage -aarm64)
# against the native one: its architecture, the same files, dependencies on
# the arm64 shared libraries (not the cross compiler's own copies), and its
# program, run under qemu-user on the bundled example, writes the native
# package's bytes.  (A dynamically linked arm64 program that starts a
# thread hangs under qemu-user here, so only the example, which is below
# the helper thread's size, runs; the static tarball's program takes the
# large grid.)  Needs qemu-user-static and the arm64 C and C++ libraries
# (multiarch) that .ci/run installs.
#   check_package_arm64.sh ARM64_DEB NATIVE_DEB SOURCE_DIR
set -eu
deb=$(realpath "$1")
native_deb=$(realpath "$2")
source=$(realpath "$3")
test "$(dpkg-deb -f "$deb" Architecture)" = arm64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -c "$deb" | awk '{print $6}' > "$work/arm64.files"
dpkg-deb -c "$native_deb" | awk '{print $6}' > "$work/native.files"
diff "$work/native.files" "$work/arm64.files" || { echo "the packages hold different files"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *cross*) echo "depends on the cross compiler's libraries: $depends"; exit 1 ;;
  *libc6*libstdc++6*) ;;
  *) echo "does not depend on the C and C++ libraries: $depends"; exit 1 ;;
esac
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -x "$native_deb" "$work/native"
program="$work/root/usr/bin/gridmorph"
readelf -h "$program" | grep -q 'Machine: *AArch64'
readelf -l "$program" | grep -q '/lib/ld-linux-aarch64.so.1'
mkdir "$work/run"
cp "$source/examples/coord" "$work/run/coord"
cd "$work/run"
qemu-aarch64-static "$program" "$source/examples/water.plt" > arm64.cube
"$work/native/usr/bin/gridmorph" "$source/examples/water.plt" > native.cube
cmp arm64.cube native.cube
echo "$deb: arm64, the native package's files, Depends: $depends; its gridmorph under qemu wrote the native package's bytes"
