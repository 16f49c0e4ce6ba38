#!/usr/bin/env bash
# Runs each fuzz harness for the given number of seconds (default 60) on a
# working copy of its seed corpus; a crash, leak or sanitizer report fails.
#   tests/fuzz/run_fuzzers.sh [seconds] [harness...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD:-$here/../../build/fuzz/tests/fuzz}
seconds=${1:-60}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(free_form coord whole_run)
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for name in "${harnesses[@]}"; do
  case $name in
    free_form) binary=fuzz_free_form ;;
    coord) binary=fuzz_coord_reader ;;
    whole_run) binary=fuzz_whole_run ;;
    *) echo "unknown harness $name" >&2; exit 2 ;;
  esac
  [ -x "$build/$binary" ] || { echo "no $build/$binary: cmake --workflow --preset fuzz builds it" >&2; exit 2; }
  work=$(mktemp -d)
  cp "$here/corpus/$name/"* "$work/"
  echo "== $binary for ${seconds}s"
  # The whole log goes to a file, so that the fuzzer's status is its own (not
  # a filter's) and a failure can show its report; the summary lines are shown.
  status=0
  "$build/$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work" > "$work/fuzz.log" 2>&1 || status=$?
  grep -E '^(#[0-9]+.*(DONE|pulse)|stat::|==[0-9]+==ERROR|SUMMARY|artifact)' "$work/fuzz.log" | tail -12 || true
  if [ "$status" -ne 0 ]; then
    echo "$binary failed with status $status; its log and any input it failed on are kept in $work:" >&2
    tail -n 40 "$work/fuzz.log" >&2
    exit 1
  fi
  rm -rf "$work"
done
