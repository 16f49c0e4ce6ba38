#!/usr/bin/env bash
# The recipes of docs/batch.md on a tree of calculations, some broken in each way a
# conversion can fail (status-0 message stops among them): gridmorph-batch
# with names as arguments and on standard input (blanks in names), its
# resume and --force, its share of the list inside a Slurm array task, more
# directories than it may hold open at once, its
# progress display on a terminal only; and the one-file recipe.
#   check_recipes.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"

mkdir calc
example calc/good-1
example "calc/good 2"
broken_calculations calc > expected_failures.txt
direct_conversion calc/good-1/dens.plt reference.cube

# $1: how the batch was called; its standard output in report.txt, its
# standard error in errors.txt; $2: the expected summary line.
check_batch() {
  failed_plots report.txt | diff expected_failures.txt - || { cat report.txt; fail "$1: wrong failures reported"; }
  [ "$(tail -n 1 report.txt)" = "$2" ] || { cat report.txt; fail "$1: summary is not [$2]"; }
  [ ! -s errors.txt ] || { cat errors.txt; fail "$1: wrote to standard error, which is not a terminal"; }
  cmp calc/good-1/dens.cube reference.cube
  cmp "calc/good 2/dens.cube" reference.cube
  while read -r bad; do
    test -e "${bad%.plt}.err" || fail "$1: no NAME.err for $bad"
    # What gridmorph wrote stays as NAME.cube.failed; a missing coord stops the batch before gridmorph runs.
    [[ $bad == */no-coord/* ]] || test -e "${bad%.plt}.cube.failed" || fail "$1: no NAME.cube.failed for $bad"
    test ! -e "${bad%.plt}.cube" || fail "$1: $bad left a cube file"
  done < expected_failures.txt
}
fresh_start() { rm -f calc/*/dens.cube calc/*/dens.cube.failed calc/*/dens.err gridmorph-batch.log; rm -f calc/no-coord/coord; }
# Runs gridmorph-batch with the given arguments; it must end with status 1.
batch_fails() { if gridmorph-batch "$@" > report.txt 2> errors.txt; then fail "gridmorph-batch $*: status 0"; fi; }

batch_fails calc/*/dens.plt
check_batch "names as arguments" "converted 2, skipped 0, failed 4 (of 6; job log: gridmorph-batch.log)"
fresh_start
find calc -name dens.plt | batch_fails -
check_batch "names on standard input" "converted 2, skipped 0, failed 4 (of 6; job log: gridmorph-batch.log)"

# A second run converts only what has no up-to-date cube file; a newer plot
# file or coord makes a cube file out of date; --force converts everything.
batch_fails calc/*/dens.plt
check_batch "second run" "converted 0, skipped 2, failed 4 (of 6; job log: gridmorph-batch.log)"
touch calc/good-1/coord
batch_fails calc/*/dens.plt
check_batch "a newer coord" "converted 1, skipped 1, failed 4 (of 6; job log: gridmorph-batch.log)"
batch_fails --force calc/*/dens.plt
check_batch "--force" "converted 2, skipped 0, failed 4 (of 6; job log: gridmorph-batch.log)"
# A mended calculation converts, and its failure records go.
cp "$source/examples/water.plt" calc/not-a-plot/dens.plt
gridmorph-batch calc/not-a-plot/dens.plt > report.txt || fail "the mended calculation failed"
cmp calc/not-a-plot/dens.cube reference.cube
test ! -e calc/not-a-plot/dens.err && test ! -e calc/not-a-plot/dens.cube.failed || fail "failure records of a mended calculation remain"
echo "just text" > calc/not-a-plot/dens.plt
# What a killed run left under a temporary name goes.
echo partial > calc/good-1/dens.cube.partial-gridmorph-batch-somehost-123-1
batch_fails calc/*/dens.plt
test ! -e calc/good-1/dens.cube.partial-gridmorph-batch-somehost-123-1 || fail "a leftover temporary file was not removed"

# Standard output refusing every write (a full disk), or standard error
# closed: the conversions go on and the job log tells.
gridmorph-batch --force calc/good-1/dens.plt > /dev/full 2>&- || fail "standard output on a full disk: status $?"
grep -q '^converted	0	.*	calc/good-1/dens.plt$' gridmorph-batch.log || fail "standard output on a full disk: no outcome in the log"
# A report or a log that cannot be written is said to be lost, never named as written.
# hazard | command | where the line goes | the line
unwritten=(
  "standard output on a full disk|gridmorph-batch --force calc/good-1/dens.plt > /dev/full 2> said.txt|said.txt|gridmorph-batch: cannot write the report to standard output (No space left on device); the job log gridmorph-batch.log holds each outcome"
  "a job log on a full disk|GRIDMORPH_BATCH_LOG=/dev/full gridmorph-batch --force calc/good-1/dens.plt > said.txt 2>&1|said.txt|converted 1, skipped 0, failed 0 (of 1; no job log: /dev/full: No space left on device)"
)
for entry in "${unwritten[@]}"; do
  IFS='|' read -r hazard command where expected <<< "$entry"
  bash -c "$command" || fail "$hazard: status $?"
  grep -qxF "$expected" "$where" || { cat "$where"; fail "$hazard: no line [$expected]"; }
done

# More directories than the process may hold open at once: each
# conversion's descriptors go when it ends.
for ((i = 1; i <= 80; i++)); do example "many/c$i"; done
(ulimit -n 48 && gridmorph-batch many/*/dens.plt > many.txt 2>&1) || { cat many.txt; fail "80 directories under a limit of 48 descriptors"; }
grep -qx 'converted 80, skipped 0, failed 0 (of 80; job log: gridmorph-batch.log)' many.txt || fail "many directories: $(tail -n 1 many.txt)"
rm -rf many

# Inside a Slurm array task, with --array-share: every name belongs to
# exactly one task, in list order, and arrays whose indices tell no place
# are refused.
fresh_start
printf '%s\n' "calc/good-1/dens.plt" "calc/good 2/dens.plt" calc/not-a-plot/dens.plt > three.txt
for task in 5 6 7; do
  SLURM_ARRAY_JOB_ID=42 SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MIN=5 SLURM_ARRAY_TASK_MAX=7 SLURM_ARRAY_TASK_COUNT=3 \
    gridmorph-batch --array-share - < three.txt > "task$task.txt" 2>&1 || true
done
grep -qx 'converted 1, skipped 0, failed 0 (of 1; task 1 of 3: 1 of 3 names; job log: gridmorph-batch.42_5.log)' task5.txt || fail "array task 5: $(cat task5.txt)"
grep -qx 'converted 1, skipped 0, failed 0 (of 1; task 2 of 3: 1 of 3 names; job log: gridmorph-batch.42_6.log)' task6.txt || fail "array task 6: $(cat task6.txt)"
grep -q '^FAILED calc/not-a-plot/dens.plt (status 2)' task7.txt || fail "array task 7: $(cat task7.txt)"
cmp calc/good-1/dens.cube reference.cube
cmp "calc/good 2/dens.cube" reference.cube
# Task 4 of --array=0-4:2 is place 2; --array=1,3,9 tells no places.
SLURM_ARRAY_TASK_ID=4 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=4 SLURM_ARRAY_TASK_STEP=2 SLURM_ARRAY_TASK_COUNT=3 \
  gridmorph-batch --array-share --force - < three.txt > stepped.txt 2>&1 && fail "a stepped array task converted the wrong share"
grep -q '^FAILED calc/not-a-plot/dens.plt' stepped.txt || fail "stepped array: $(cat stepped.txt)"
if SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=9 SLURM_ARRAY_TASK_COUNT=3 gridmorph-batch --array-share - < three.txt > uneven.txt 2>&1 ||
   ! grep -q "cannot tell this task's share" uneven.txt; then
  fail "an array of uneven indices was not refused: $(cat uneven.txt)"
fi

# On a terminal, the progress line.
command -v script > /dev/null || { echo "skipped: script is missing (apt-get install bsdutils)"; exit "$SKIP"; }
script -qec "gridmorph-batch --force calc/good-1/dens.plt" /dev/null > terminal.txt || fail "on a terminal: $(cat terminal.txt)"
grep -q '100%' terminal.txt || { cat -v terminal.txt; fail "no progress display on a terminal"; }

# One file, as the man page's example shows it.
for dir in calc/good-1 calc/no-coord calc/not-a-plot; do
  verdict=$(cd "$dir" && {
    gridmorph dens.plt > dens.cube 2> dens.err
    status=$?
    [ "$status" -eq 0 ] && [ ! -s dens.err ] || echo "dens.plt failed with status $status"
  })
  case $dir in
    calc/good-1) [ -z "$verdict" ] || fail "one file: $verdict" ;;
    *) [ -n "$verdict" ] || fail "one file: $dir not reported" ;;
  esac
done
echo "the recipes report exactly the broken calculations and convert the rest exactly"
