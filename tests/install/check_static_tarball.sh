#!/bin/sh
# Checks a static tarball (cmake --workflow --preset tarball or
# tarball-aarch64): unpacked and moved, it holds the programs, man pages,
# documents, example and module files; its gridmorph needs no shared
# library (file and ldd say static, no NEEDED entry, no GLIBC_2.x or other
# symbol version required) and asks for the kernel docs/installing.md names; and
# it converts the example and a 128^3 grid, with its helper threads on (two
# processors; the clone calls counted with strace, or qemu-user's -strace
# for another processor), to the same bytes as REFERENCE_GRIDMORPH (the
# amd64 package's program).
#   check_static_tarball.sh TARBALL REFERENCE_GRIDMORPH SOURCE_DIR
set -eu
tarball=$(realpath "$1")
reference=$(realpath "$2")
source=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
top=$(basename "$tarball" .tar.gz)
test -d "$work/unpacked/$top" || { echo "$tarball lacks its top folder $top"; exit 1; }
mv "$work/unpacked/$top" "$work/moved"
version=$(echo "$top" | sed -n 's/^gridmorph-\([0-9.]*\)-linux-.*-static$/\1/p')
test -n "$version" || { echo "$top: not gridmorph-VERSION-linux-PROCESSOR-static"; exit 1; }
for file in bin/gridmorph bin/gridmorph-batch share/man/man1/gridmorph.1.gz share/man/man1/gridmorph-batch.1.gz \
            share/doc/gridmorph/README.md.gz share/doc/gridmorph/docs/water-density.png \
            share/doc/gridmorph/examples/water.plt share/doc/gridmorph/examples/coord \
            "share/modulefiles/gridmorph/$version" "share/modulefiles/gridmorph/$version.lua"; do
  test -f "$work/moved/$file" || { echo "$top lacks $file"; exit 1; }
done
program=$work/moved/bin/gridmorph

# Static: no interpreter, no library, no symbol version asked of the system.
kind=$(file -b "$program")
case "$kind" in
  *"static-pie linked"* | *"statically linked"*) ;;
  *) echo "not static: $kind"; exit 1 ;;
esac
linked=$(ldd "$program" 2>&1 || true)
case "$linked" in
  *"statically linked"* | *"not a dynamic executable"*) ;;
  *) echo "ldd finds libraries: $linked"; exit 1 ;;
esac
if readelf -lW "$program" | grep -q 'INTERP'; then echo "has a program interpreter"; exit 1; fi
if readelf -dW "$program" | grep -q '(NEEDED)'; then echo "needs shared libraries"; exit 1; fi
if readelf -VW "$program" | grep -q 'Version needs'; then
  echo "requires symbol versions:"; readelf -VW "$program" | grep -o 'Name: [A-Z_]*[0-9.]*' | sort -u; exit 1
fi
if readelf -sW "$program" | grep -q '@GLIBC_'; then echo "refers to GLIBC_ symbol versions"; exit 1; fi
# The oldest kernel the C library inside accepts: Debian 12's glibc asks
# 3.2 on x86-64 and 3.7 (the port's first) on aarch64.
abi=$(readelf -nW "$program" | sed -n 's/.*OS: Linux, ABI: *//p')
case "$(readelf -hW "$program" | sed -n 's/^ *Machine: *//p')" in
  *X86-64*) processor=x86-64 expected_abi=3.2.0 emulator= ;;
  AArch64) processor=aarch64 expected_abi=3.7.0 emulator="qemu-aarch64-static -strace" ;;
  *) echo "unexpected processor"; exit 1 ;;
esac
test "$abi" = "$expected_abi" || { echo "$processor program asks Linux $abi, docs/installing.md says $expected_abi"; exit 1; }
echo "$top: static ($kind), no library or symbol version required, Linux >= $abi"

# The same bytes as the reference program, the helper threads running.
test "$(nproc)" -ge 2 || { echo "the helper threads need two processors; this run has $(nproc)"; exit 1; }
c++ -O2 -std=c++20 -o "$work/make_grid" "$source/bench/make_grid.cpp"
mkdir "$work/example" "$work/grid"
cp "$source/examples/water.plt" "$source/examples/coord" "$work/example/"
"$work/make_grid" density 128 128 128 "$work/grid/grid.plt"
for case in example/water.plt grid/grid.plt; do
  cd "$work/$(dirname "$case")"
  plot=$(basename "$case")
  if [ -z "$emulator" ]; then
    strace -f -qq -e trace=clone,clone3 -o trace "$program" "$plot" > static.cube ||
      { echo "$case: the static program failed"; exit 1; }
  else
    # shellcheck disable=SC2086 # the emulator and its option
    $emulator "$program" "$plot" > static.cube 2> trace ||
      { echo "$case: the static program failed under $emulator"; exit 1; }
  fi
  "$reference" "$plot" > reference.cube || { echo "$case: $reference failed"; exit 1; }
  cmp static.cube reference.cube || { echo "$case: the static program differs from $reference"; exit 1; }
  threads=$(grep -c 'CLONE_THREAD' trace || true)
  if [ "$plot" = grid.plt ] && [ "$threads" -lt 1 ]; then
    echo "$case: no helper thread started on two processors"; exit 1
  fi
  echo "$case: $(wc -c < static.cube) bytes as $reference writes them, $threads threads started"
done
