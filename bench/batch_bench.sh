#!/usr/bin/env bash
# Times gridmorph-batch against a plain sequential shell loop doing the same
# conversions: COUNT copies of the bundled example, each in its own
# directory, converted in paired rounds (loop, batch, and for scale two
# loops side by side over half the files each: what two cores give with no
# tool at all); prints the medians and their ratios to the loop's.  Every
# round converts every file (--force), and the batch's cube files are
# checked against the loop's.
#   batch_bench.sh GRIDMORPH_BINARY [COUNT [ROUNDS [WORK_DIR]]]
# WORK_DIR (default: a new folder under /tmp) decides the file system the
# cube files go to.
set -euo pipefail
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
count=${2:-1000}
rounds=${3:-5}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${4:-/tmp}/batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
for ((i = 1; i <= count; i++)); do
  mkdir "calc$i"
  cp "$source/examples/water.plt" "calc$i/dens.plt"
  cp "$source/examples/coord" "calc$i/coord"
done
export GRIDMORPH=$binary

seconds() { local start=$EPOCHREALTIME; "$@"; echo "$start $EPOCHREALTIME" | awk '{ printf "%.3f", $2 - $1 }'; }
loop() {
  for ((i = 1; i <= count; i++)); do
    (cd "calc$i" && "$binary" dens.plt > dens.cube.loop)
  done
}
two_loops() {
  local half=$((count / 2))
  (for ((i = 1; i <= half; i++)); do (cd "calc$i" && "$binary" dens.plt > dens.cube.loop); done) &
  for ((i = half + 1; i <= count; i++)); do (cd "calc$i" && "$binary" dens.plt > dens.cube.loop); done
  wait
}
batch() { "$source/src/batch/gridmorph-batch" --force calc*/dens.plt > batch.out || { cat batch.out; exit 1; }; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

loop_times=()
batch_times=()
two_loops_times=()
for ((round = 1; round <= rounds; round++)); do
  loop_times+=("$(seconds loop)")
  batch_times+=("$(seconds batch)")
  two_loops_times+=("$(seconds two_loops)")
  echo "round $round: loop ${loop_times[-1]} s, gridmorph-batch ${batch_times[-1]} s, two loops ${two_loops_times[-1]} s"
done
for ((i = 1; i <= count; i++)); do cmp -s "calc$i/dens.cube" "calc$i/dens.cube.loop" || { echo "calc$i differs"; exit 1; }; done
loop_median=$(printf '%s\n' "${loop_times[@]}" | median)
batch_median=$(printf '%s\n' "${batch_times[@]}" | median)
two_loops_median=$(printf '%s\n' "${two_loops_times[@]}" | median)
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $loop_median }"; }
echo "$count conversions, medians of $rounds paired rounds: loop $loop_median s;" \
     "gridmorph-batch $batch_median s, ratio $(ratio "$batch_median");" \
     "two loops side by side $two_loops_median s, ratio $(ratio "$two_loops_median")"
