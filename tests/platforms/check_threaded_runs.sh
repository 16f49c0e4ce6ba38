#!/bin/sh
# Whole runs of a ThreadSanitizer build where its helper threads work: a
# 128^3 grid (the helper gathers each next slab ahead) and 7 x 512 x 512
# (one slab, its gather shared).  Each run must be free of reports, start
# both helpers (the page touches' and the gather's) and the sanitizer's own
# thread, as the fault injection library records, and give the same bytes
# as the reference build.  (A run that ends early ends without joining its
# helper, by design: no thread-leak reports.)
#   check_threaded_runs.sh TSAN_BUILD_DIR REFERENCE_GRIDMORPH SOURCE_DIR
set -eu
tsan_build=$(realpath "$1")
reference=$(realpath "$2")
source_dir=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -o "$work/make_grid" "$source_dir/bench/make_grid.cpp"
cd "$work"
for shape in "128 128 128" "7 512 512"; do
  # shellcheck disable=SC2086  # the shape's three sizes become $1 $2 $3
  set -- $shape
  ./make_grid density "$1" "$2" "$3" grid.plt
  rm -f record
  TSAN_OPTIONS="halt_on_error=1:exitcode=66:report_thread_leaks=0" GRIDMORPH_RECORD_TO="$work/record" \
    LD_PRELOAD="$tsan_build/tests/libgridmorph_fault_injection.so" \
    "$tsan_build/gridmorph" grid.plt > tsan.cube
  threads=$(grep -c '^thread$' record || true)
  if [ "$threads" -ne 3 ]; then
    echo "$shape: $threads threads started under ThreadSanitizer, 3 expected" \
         "(the runner must offer two processors)" >&2
    exit 1
  fi
  "$reference" grid.plt | cmp - tsan.cube
  echo "$shape: clean under ThreadSanitizer, $threads threads, same bytes"
done
