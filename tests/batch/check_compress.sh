#!/usr/bin/env bash
# --compress gzip|xz|zstd: each cube goes through the compressor into
# NAME.cube.gz/.xz/.zst, which decompresses to the bytes of a direct
# conversion and opens in ASE (ase.io.read: .gz and .xz) and Open Babel
# (.gz); the same rules as plain cubes (resume by age, failures kept as
# NAME.cube.EXT.err and NAME.cube.EXT.failed, interruption), and a compressor that
# fails is a failure of the batch's own status, 83.
#   check_compress.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"
require pigz pigz
require xz xz-utils
require zstd zstd
require obabel openbabel
/usr/bin/python3 -c 'import ase.io' 2> /dev/null || { echo "skipped: ASE is missing (apt-get install python3-ase)"; exit "$SKIP"; }

mkdir calc
example calc/good-1
example "calc/good 2"
example calc/not-a-plot && echo "just text" > calc/not-a-plot/dens.plt
direct_conversion calc/good-1/dens.plt reference.cube

# compressor | ending | decompression | readers that open the ending
table=("gzip|gz|pigz -dc|ase obabel" "xz|xz|xz -dc|ase" "zstd|zst|zstd -dc|")
for entry in "${table[@]}"; do
  IFS='|' read -r compressor ending decompress readers <<< "$entry"
  status=0
  gridmorph-batch --compress "$compressor" calc/*/dens.plt > report.txt || status=$?
  cat report.txt
  [ "$status" -eq 1 ] || fail "$compressor: status $status, expected 1"
  grep -qx "converted 2, skipped 0, failed 1 (of 3; job log: gridmorph-batch.log)" report.txt || fail "$compressor: wrong summary"
  grep -qxF "FAILED calc/not-a-plot/dens.plt (status 2): Sorry, but this does not seem to be a file of plx/pvx type!" report.txt ||
    fail "$compressor: the failure's message (at the end of the compressed output) is not reported"
  for cube in calc/good-1/dens.cube "calc/good 2/dens.cube"; do
    $decompress "$cube.$ending" | cmp - reference.cube || fail "$compressor: $cube.$ending does not decompress to the direct conversion"
    [ ! -e "$cube" ] || fail "$compressor: a plain cube was written too"
  done
  [ -e "calc/not-a-plot/dens.cube.$ending.err" ] && [ -e "calc/not-a-plot/dens.cube.$ending.failed" ] &&
    [ ! -e "calc/not-a-plot/dens.cube.$ending" ] || fail "$compressor: the failure records are not as promised"
  for reader in $readers; do
    case $reader in
      ase) atoms=$(/usr/bin/python3 -c 'import ase.io, sys; print(ase.io.read(sys.argv[1]).get_chemical_formula())' \
                     "calc/good-1/dens.cube.$ending") ;;
      obabel) atoms=$(obabel -icube "calc/good-1/dens.cube.$ending" -oxyz 2> /dev/null | head -n 1) ;;
    esac
    case $reader/$atoms in
      ase/H2O | obabel/3) ;;
      *) fail "$reader does not read dens.cube.$ending: [$atoms]" ;;
    esac
  done
  gridmorph-batch --compress "$compressor" calc/good-1/dens.plt > report.txt || fail "$compressor: the second run failed"
  grep -qx "converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)" report.txt ||
    { cat report.txt; fail "$compressor: an up-to-date compressed cube was not skipped"; }
done

# SIGTERM to the process group part-way (gridmorph and the compressor get it
# too): no temporary file, each file without a cube reported once.
for ((i = 1; i <= 6; i++)); do example "stop/c$i"; done
printf '#!/bin/sh\nsleep 0.4\nexec "%s" "$@"\n' "$binary" > bin/gridmorph-slow
chmod +x bin/gridmorph-slow
# On two processors, so that the signal comes part-way (with a place for
# each, all six would end together).
GRIDMORPH=gridmorph-slow setsid taskset -c 0,1 gridmorph-batch --compress gzip stop/c*/dens.plt > stopped.txt 2>&1 &
leader=$!
compressed_cube() { [ "$(count_files stop/*/dens.cube.gz)" -ge 1 ]; }
wait_until compressed_cube || true  # the check below tells a batch that ended first
kill -TERM -- "-$leader"
status=0
wait "$leader" || status=$?
cat stopped.txt
[ "$status" -eq 143 ] || fail "SIGTERM with --compress: status $status"
! temporaries_in stop/* || fail "SIGTERM with --compress: temporary files are left"
for ((i = 1; i <= 6; i++)); do
  if [ -e "stop/c$i/dens.cube.gz" ]; then
    gzip -dc "stop/c$i/dens.cube.gz" | cmp -s - reference.cube || fail "SIGTERM with --compress: stop/c$i is wrong"
  else
    [ "$(grep -cx "NOT CONVERTED stop/c$i/dens.plt: interrupted" stopped.txt)" -eq 1 ] ||
      fail "SIGTERM with --compress: stop/c$i/dens.plt is not reported once"
  fi
done

# A compressor that fails: status 83, the cube kept from before untouched.
cp -p calc/good-1/dens.cube.xz kept.xz
printf '#!/bin/sh\ncat > /dev/null\necho "xz: out of memory" >&2\nexit 1\n' > bin/xz
chmod +x bin/xz
status=0
gridmorph-batch --force --compress xz calc/good-1/dens.plt > report.txt || status=$?
cat report.txt
[ "$status" -eq 1 ] || fail "a failing compressor: status $status"
grep -qx "FAILED calc/good-1/dens.plt (status 83): xz ended with status 1: xz: out of memory" report.txt ||
  fail "a failing compressor is not reported with status 83"
cmp kept.xz calc/good-1/dens.cube.xz || fail "a failing compressor changed the existing cube"
echo "gzip, xz and zstd cubes decompress to the direct conversion; ASE opens .gz and .xz, Open Babel .gz"
