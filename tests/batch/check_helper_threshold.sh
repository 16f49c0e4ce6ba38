#!/usr/bin/env bash
# The helper threshold as both programs apply it: grids of exactly 2^20 - 1
# and 2^20 values converted through the batch with two processors.  The
# first must run without a second thread in gridmorph and take one place
# in the batch, the second with one and two places (seen in the threads
# gridmorph starts, recorded by the fault-injection library, and in the
# threads the batch gives the compressor, -T1 or -T2).  A threshold changed
# on one side only fails here.
#   GRIDMORPH_FAULT_INJECTION=LIBRARY check_helper_threshold.sh GRIDMORPH_BINARY SOURCE_DIR
[ -f "${GRIDMORPH_FAULT_INJECTION:-}" ] || { echo "FAIL: GRIDMORPH_FAULT_INJECTION names no library"; exit 1; }
injection=$(realpath "$GRIDMORPH_FAULT_INJECTION")  # before calculations.sh enters its scratch folder
# shellcheck source-path=SCRIPTDIR source=calculations.sh
source "$(dirname "$0")/calculations.sh"
processors=$(python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
[ "$processors" -ge 2 ] || { echo "skipped: one processor, where no helper thread runs"; exit "$SKIP"; }

# gridmorph recording each thread it starts into threads.txt of the plot
# file's directory (its working directory there); a sanitizer's runtime is
# told that it need not come first.
cat > bin/gridmorph-recorded <<SCRIPT
#!/bin/sh
ASAN_OPTIONS="verify_asan_link_order=0:\${ASAN_OPTIONS:-}" GRIDMORPH_RECORD_TO=threads.txt LD_PRELOAD="$injection" \\
  exec "$binary" "\$@"
SCRIPT
# A compressor that notes its arguments beside the cube and passes the data on.
cat > bin/zstd <<'SCRIPT'
#!/bin/sh
echo "$*" >> compressor.txt
exec cat
SCRIPT
chmod +x bin/gridmorph-recorded bin/zstd

# A plot file of NX x NY x 1 zero values, in directory $1.
grid() {
  mkdir -p "$1"
  cp "$source/examples/coord" "$1/coord"
  python3 -c '
import struct, sys
nx, ny = int(sys.argv[2]), int(sys.argv[3])
with open(sys.argv[1], "wb") as plot:
    plot.write(struct.pack("<5i", 3, 3, 1, ny, nx) + struct.pack("<6f", 0, 1, 0, 1, 0, 1) + bytes(4 * nx * ny))
' "$1/dens.plt" "$2" "$3"
}
# directory | NX | NY (2^20 - 1 = 1023 x 1025) | threads gridmorph starts | the compressor's arguments
table=("below|1023|1025|no|-c -T1" "at|1024|1024|yes|-c -T2")
plots=()
for entry in "${table[@]}"; do
  IFS='|' read -r directory nx ny _ _ <<< "$entry"
  grid "$directory" "$nx" "$ny"
  plots+=("$directory/dens.plt")
done
GRIDMORPH=gridmorph-recorded gridmorph-batch --compress zstd "${plots[@]}" > report.txt || { cat report.txt; fail "the batch failed"; }
grep -qx "converted 2, skipped 0, failed 0 (of 2; job log: gridmorph-batch.log)" report.txt || { cat report.txt; fail "wrong summary"; }
for entry in "${table[@]}"; do
  IFS='|' read -r directory nx ny helped arguments <<< "$entry"
  started=no
  grep -q '^thread' "$directory/threads.txt" 2> /dev/null && started=yes
  [ "$started" = "$helped" ] || fail "$directory: $((nx * ny)) values, gridmorph started a thread: $started, expected $helped"
  [ "$(cat "$directory/compressor.txt")" = "$arguments" ] ||
    fail "$directory: $((nx * ny)) values, the batch ran the compressor as '$(cat "$directory/compressor.txt")', expected '$arguments'"
  [ -s "$directory/dens.cube.zst" ] || fail "$directory: no cube"
done
echo "2^20 - 1 values: no helper thread and one place; 2^20 values: a helper thread and two places"
