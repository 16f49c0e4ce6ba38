#!/usr/bin/env bash
# A batch whose cube files go to a small file system that fills up (a tmpfs
# of 8 MiB that the test mounts; each cube file takes 2.7 MiB): what fits
# must be complete and equal to a direct conversion, the rest reported with
# status 38 (standard output refused a write), and no NAME.cube partial.
#   check_full_disk.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"
mkdir full
mount -t tmpfs -o size=8m gridmorph-test full 2> /dev/null ||
  { echo "skipped: cannot mount a tmpfs here (needs root)"; exit "$SKIP"; }
cleanup_steps+=('umount full')

# The inputs live elsewhere; only the outputs take room on the small one.
example inputs
count=6
for ((i = 1; i <= count; i++)); do
  mkdir "full/calc$i"
  ln -s "$work/inputs/dens.plt" "full/calc$i/dens.plt"
  ln -s "$work/inputs/coord" "full/calc$i/coord"
done
direct_conversion inputs/dens.plt reference.cube

# One conversion at a time: conversions writing side by side can fill the
# file system together, so that none fits.
first_processor=$(taskset -cp $$ | sed 's/.*: //; s/[,-].*//')
status=0
taskset -c "$first_processor" gridmorph-batch full/calc*/dens.plt > report.txt || status=$?
cat report.txt
[ "$status" -eq 1 ] || fail "status $status, expected 1"
converted=$(sed -n 's/^converted \([0-9]*\), skipped 0, failed \([0-9]*\) (of 6;.*/\1/p' report.txt)
failed=$(sed -n 's/^converted \([0-9]*\), skipped 0, failed \([0-9]*\) (of 6;.*/\2/p' report.txt)
[ -n "$converted" ] && [ "$((converted + failed))" -eq "$count" ] || fail "wrong summary"
[ "$converted" -ge 1 ] && [ "$failed" -ge 1 ] || fail "expected some conversions to fit and some not"
[ "$(grep -c '^FAILED full/calc[0-9]/dens.plt (status 38): gridmorph: severe (38): ' report.txt)" -eq "$failed" ] ||
  fail "every failure must be a refused write, status 38"
for ((i = 1; i <= count; i++)); do
  if [ -e "full/calc$i/dens.cube" ]; then
    cmp reference.cube "full/calc$i/dens.cube" || fail "full/calc$i/dens.cube is not complete"
  else
    grep -q "^FAILED full/calc$i/dens.plt " report.txt || fail "full/calc$i has neither a cube file nor a report"
  fi
done
! ls full/*/*.partial-* 2> /dev/null || fail "half-written files are left"
# With no room left at all, a failure says that its NAME.err could not be
# written for want of room (not that a file of the user's is in the way).
# (A folder whose conversion did not fit: one that did would also be said
# to hold a stale cube.  Which ones fit depends on the order they ran in.)
rm -f full/*/dens.err full/*/dens.cube.failed
cat /dev/zero > full/filler 2> /dev/null || true
for ((i = 1; i <= count; i++)); do [ -e "full/calc$i/dens.cube" ] || break; done
GRIDMORPH=false gridmorph-batch --force "full/calc$i/dens.plt" > report.txt && fail "the failing program converted"
grep -qxF "FAILED full/calc$i/dens.plt (status 1): (no message) [no dens.err written: cannot write it: No space left on device]" report.txt ||
  { cat report.txt; fail "a full disk: the failure does not say that there was no room for dens.err"; }
echo "on a full file system $converted cube files were written whole and $failed failures reported with status 38"
