#!/usr/bin/env bash
# Converts plot files to cube files, each in its own directory (where its
# coord file is), several at a time with GNU parallel, and reports every
# failure: a nonzero status, and also the failures that end with status 0
# (a message on standard error: no $coord group, a short grid, no memory).
#
#   convert_many.sh PLOT_FILE...          e.g. convert_many.sh calc*/dens.plt
#   find . -name '*.plt' | convert_many.sh -
#
# Each NAME.plt (any ending) gives NAME.cube beside it.  A failed conversion
# leaves NAME.cube.failed and NAME.err instead, and its plot file is listed
# at the end.  The job log goes to convert_many.log (CONVERT_MANY_LOG to
# change).  Exit status: 0 when every file converted, 1 otherwise.
# GRIDMORPH names the program (default: gridmorph on the PATH); options for
# GNU parallel, such as --sshlogin to spread the work over machines that see
# the same files, go in PARALLEL.
set -uo pipefail

if [ "${1:-}" = --one ]; then
  # One conversion, in the plot file's directory.
  plot=$2
  cd "$(dirname "$plot")" || exit 1
  name=$(basename "$plot")
  stem=${name%.*}
  "${GRIDMORPH:-gridmorph}" "$name" > "$stem.cube" 2> "$stem.err"
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$stem.err" ]; then
    mv "$stem.cube" "$stem.cube.failed"
    # The message is on standard error, or for statuses 1, 2, 3 and 5 on
    # standard output, at the end of what was written.
    message=$(cat "$stem.err"; [ "$status" -ne 0 ] && tail -n 2 "$stem.cube.failed")
    echo "FAILED $plot (status $status): $(echo "$message" | tr -s '\n' ' ')"
    exit 1
  fi
  rm -f "$stem.err"
  exit 0
fi

log=${CONVERT_MANY_LOG:-convert_many.log}
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
if [ "${1:-}" = - ]; then
  parallel --will-cite --joblog "$log" "$self" --one {}
else
  [ $# -gt 0 ] || { echo "usage: convert_many.sh PLOT_FILE... (or - to read names from standard input)" >&2; exit 2; }
  parallel --will-cite --joblog "$log" "$self" --one {} ::: "$@"
fi
failed=$(awk -F '\t' 'NR > 1 && $7 != 0 { n++ } END { print n + 0 }' "$log")
total=$(awk 'END { print NR - 1 }' "$log")
echo "converted $((total - failed)) of $total; failed: $failed (job log: $log)"
[ "$failed" -eq 0 ]
