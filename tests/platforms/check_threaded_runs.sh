#!/bin/sh
# Whole runs of a ThreadSanitizer build where its threads work: a 128^3 grid
# (two slabs in memory, the next gathered while the current one is formed),
# 15 x 512 x 512 (one slab) and 16 x 640 x 1300 (its slab would be narrow:
# the whole grid gathered as one slab, in claims of planes whose pages are
# released once gathered), each on two processors and on eight (where
# the runner has them).  Each run must be free of reports, start one helper
# for each processor but the first twice over (the page touches' and the
# value lines') and the sanitizer's own thread, as the fault injection
# library records, and give the same bytes as the reference build.  (A run
# that ends early ends without joining its helpers, by design: no
# thread-leak reports.)
#   check_threaded_runs.sh TSAN_BUILD_DIR REFERENCE_GRIDMORPH SOURCE_DIR
set -eu
tsan_build=$(realpath "$1")
reference=$(realpath "$2")
source_dir=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -o "$work/make_grid" "$source_dir/bench/make_grid.cpp"
cd "$work"
# The first N processors this script may run on, as taskset -c takes them.
first_processors() {
  python3 -c 'import os, sys; n = int(sys.argv[1]); cpus = sorted(os.sched_getaffinity(0))
print(",".join(map(str, cpus[:n])) if len(cpus) >= n else "")' "$1"
}
for shape in "128 128 128" "15 512 512" "16 640 1300"; do
  # shellcheck disable=SC2086  # the shape's three sizes become $1 $2 $3
  set -- $shape
  ./make_grid density "$1" "$2" "$3" grid.plt
  "$reference" grid.plt > reference.cube
  for processors in 2 8; do
    cpus=$(first_processors "$processors")
    if [ -z "$cpus" ]; then
      if [ "$processors" -eq 2 ]; then
        echo "the runner must offer two processors" >&2
        exit 1
      fi
      echo "$shape: fewer than $processors processors here, not run on them"
      continue
    fi
    rm -f record
    TSAN_OPTIONS="halt_on_error=1:exitcode=66:report_thread_leaks=0" GRIDMORPH_RECORD_TO="$work/record" \
      LD_PRELOAD="$tsan_build/tests/libgridmorph_fault_injection.so" \
      taskset -c "$cpus" "$tsan_build/gridmorph" grid.plt > tsan.cube
    threads=$(grep -c '^thread$' record || true)
    expected=$((2 * (processors - 1) + 1))
    if [ "$threads" -ne "$expected" ]; then
      echo "$shape on $processors processors: $threads threads started under ThreadSanitizer," \
           "$expected expected" >&2
      exit 1
    fi
    cmp reference.cube tsan.cube
    echo "$shape on $processors processors: clean under ThreadSanitizer, $threads threads, same bytes"
  done
done
