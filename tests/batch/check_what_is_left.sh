#!/usr/bin/env bash
# gridmorph-batch --check, -j and --version.  --check names each listed
# file a run would convert or fail, with its state in words (no cube,
# stale and which input changed, a standing failure from its record, a cube
# without its record, cannot tell and why), then the counts; it converts,
# writes and removes nothing (no job log, no failure record, no coord),
# takes every form of list a run takes, and lists exactly the files the
# next run converts or fails.  -j N caps the conversions at once, here and
# through GNU parallel; its bad values and --check --force are refused with
# status 2.  --version names the package's version and the worker records'.
#   check_what_is_left.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"
# shellcheck source-path=SCRIPTDIR source=table_rows.sh
source "$source/tests/batch/table_rows.sh"

# $1 copies of the example, as $2/c1 ... $2/cN.
examples() { local i; for ((i = 1; i <= $1; i++)); do example "$2/c$i"; done; }
# Every file under the folders $1... with its size, time and mode: what
# --check must leave as it was.
snapshot() { find "$@" -printf '%p %s %T@ %m %y\n' | sort; }
# The summary of a --check of $1 files, all up to date.
all_up_to_date() { echo "up to date $1, no cube 0, stale 0, failed 0, no record 0, cannot tell 0 (of $1)"; }
# A conversion that notes how many run at once (itself included) and lasts
# a moment, so that conversions overlap where the batch lets them.
cat > bin/gridmorph-counted <<EOF
#!/bin/sh
mkdir -p "\$COUNT_IN/running"
touch "\$COUNT_IN/running/\$\$"
ls "\$COUNT_IN/running" | wc -l >> "\$COUNT_IN/counts"
sleep 0.3
rm "\$COUNT_IN/running/\$\$"
exec "$binary" "\$@"
EOF
# A conversion held until the file \$GATE exists.
cat > bin/gridmorph-gated <<EOF
#!/bin/sh
touch "\$GATE.started"
await "\$GATE"
exec "$binary" "\$@"
EOF
chmod +x bin/gridmorph-counted bin/gridmorph-gated
# Whether the file system's clock has moved past file $1's time (a probe touched).
clock_past() { touch clock-probe; [ clock-probe -nt "$1" ]; }
# The FAILED lines of file $1, sorted.
failures() { awk '$1 == "FAILED"' "$1" | sort; }
# The most conversions that ran at once under COUNT_IN=$1.
most_at_once() { sort -n "$1/counts" | tail -n 1; }
# A PARALLEL_SSH that runs the command here, whatever host it is given.
cat > bin/ssh-here <<'EOF'
#!/bin/sh
shift
exec sh -c "$1"
EOF
# A GNU parallel that only writes down its environment's PARALLEL.
mkdir fake-parallel
cat > fake-parallel/parallel <<'EOF'
#!/bin/sh
printf '%s\n' "$PARALLEL" > "$PARALLEL_SEEN"
EOF
chmod +x bin/ssh-here fake-parallel/parallel

# hazard ^ setup ^ command ^ status ^ line ^ check (see table_rows.sh),
# each in a fresh folder.
# shellcheck disable=SC2034,SC2016  # run_rows takes the table by name, and evaluates its rows
rows=(
  # What each state says, and that --check leaves every file as it was.
  "never converted: NO CUBE, and no job log, record or cube written^examples 1 t; snapshot t > before.txt^gridmorph-batch --check t/c1/dens.plt^1^NO CUBE t/c1/dens.plt^[ \"\$(snapshot t)\" = \"\$(cat before.txt)\" ] && [ ! -e gridmorph-batch.log ]"
  "every cube up to date: status 0, nothing touched^examples 2 t; gridmorph-batch t/*/dens.plt; rm gridmorph-batch.log; snapshot t > before.txt^gridmorph-batch --check t/*/dens.plt^0^$(all_up_to_date 2)^[ \"\$(snapshot t)\" = \"\$(cat before.txt)\" ] && [ ! -e gridmorph-batch.log ] && [ \$(wc -l < output.txt) -eq 1 ]"
  "coord edited after the conversion^examples 1 t; gridmorph-batch t/c1/dens.plt; echo >> t/c1/coord^gridmorph-batch --check t/c1/dens.plt^1^STALE t/c1/dens.plt: coord changed since the cube was made^-"
  "plot file replaced by a copy of itself (same size, newer)^examples 1 t; gridmorph-batch t/c1/dens.plt; cp t/c1/dens.plt copy; touch -d '+1 hour' copy; mv copy t/c1/dens.plt^gridmorph-batch --check t/c1/dens.plt^1^STALE t/c1/dens.plt: its plot file changed since the cube was made^-"
  "cube cut after the conversion^examples 1 t; gridmorph-batch t/c1/dens.plt; truncate -s 100 t/c1/dens.cube^gridmorph-batch --check t/c1/dens.plt^1^STALE t/c1/dens.plt: the cube was changed after it was made^-"
  "a cube without its record^examples 1 t; gridmorph-batch t/c1/dens.plt; rm t/c1/dens.cube.inputs^gridmorph-batch --check t/c1/dens.plt^1^NO RECORD t/c1/dens.plt: a cube without its record dens.cube.inputs: not known to be made from these inputs^-"
  "a user's file where the record goes^examples 1 t; gridmorph-batch t/c1/dens.plt; echo mine > t/c1/dens.cube.inputs^gridmorph-batch --check t/c1/dens.plt^1^NO RECORD t/c1/dens.plt: dens.cube.inputs is not the batch's record (or of another version): the cube is not known to be made from these inputs^grep -qx mine t/c1/dens.cube.inputs"
  "a folder where the cube goes: what the run meets^examples 1 t; mkdir t/c1/dens.cube^gridmorph-batch --check t/c1/dens.plt^1^FAILED t/c1/dens.plt (status 82): cannot write dens.cube: Is a directory [what a run would meet now]^gridmorph-batch t/c1/dens.plt > run.txt; grep -q '^FAILED t/c1/dens.plt (status 82): cannot write dens.cube: Is a directory' run.txt"
  "a plot file unreadable as another user, no cube: what the run meets^examples 1 t; chmod 000 t/c1/dens.plt; chmod 777 . t/c1; chmod 755 ..^setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch --check t/c1/dens.plt^1^FAILED t/c1/dens.plt (status 80): cannot open the plot file: Permission denied [what a run would meet now]^setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch t/c1/dens.plt > run.txt; grep -qx 'FAILED t/c1/dens.plt (status 80): cannot open the plot file: Permission denied' run.txt"
  "a plot file unreadable as another user, its cube up to date: what the run meets^examples 1 t; gridmorph-batch t/c1/dens.plt; chmod 000 t/c1/dens.plt; chmod 777 . t/c1; chmod 755 ..^setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch --check t/c1/dens.plt^1^FAILED t/c1/dens.plt (status 80): cannot open the plot file: Permission denied [what a run would meet now]^setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch t/c1/dens.plt > run.txt; grep -q '^FAILED t/c1/dens.plt (status 80): cannot open the plot file: Permission denied' run.txt"
  "a stale cube not writable as another user: what the run meets^examples 1 t; gridmorph-batch t/c1/dens.plt; echo >> t/c1/coord; chmod 777 . t/c1; chmod 755 ..^setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch --check t/c1/dens.plt^1^FAILED t/c1/dens.plt (status 82): dens.cube is there and not writable: left as it is [what a run would meet now]^setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch t/c1/dens.plt > run.txt; grep -q '^FAILED t/c1/dens.plt (status 82): dens.cube is there and not writable: left as it is' run.txt"
  "a folder enterable and not listable as another user: cannot tell, said so^examples 1 t; chmod 311 t/c1; chmod 755 . ..^setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch --check t/c1/dens.plt^1^CANNOT TELL t/c1/dens.plt: cannot read the directory t/c1 (it can be entered, not listed): Permission denied^-"
  # A standing failure whose cause is gone: said, as the next run converts it.
  "coord put back after its failure^examples 1 t; mv t/c1/coord saved; gridmorph-batch t/c1/dens.plt > run.txt || true; mv saved t/c1/coord^gridmorph-batch --check t/c1/dens.plt^1^FAILED t/c1/dens.plt (status 87): coord not found [coord is there now: the next run tries again]^gridmorph-batch t/c1/dens.plt | grep -q '^converted 1, '"
  "the plot file put back after its failure^examples 1 t; cp t/c1/dens.plt saved; truncate -s 1000 t/c1/dens.plt; gridmorph-batch t/c1/dens.plt > run.txt || true; wait_until clock_past t/c1/dens.err; cp saved t/c1/dens.plt^gridmorph-batch --check t/c1/dens.plt^1^~FAILED t/c1/dens.plt \\(status 8\\): .* \\[the inputs changed since this failure: the next run tries again\\]\$^gridmorph-batch t/c1/dens.plt | grep -q '^converted 1, '"
  "a failure with the inputs as they were: no note^examples 1 t; truncate -s 1000 t/c1/dens.plt; gridmorph-batch t/c1/dens.plt > run.txt || true; wait_until clock_past t/c1/dens.err^gridmorph-batch --check t/c1/dens.plt^1^~FAILED t/c1/dens.plt \\(status 8\\): ^! grep -q 'the next run tries again' output.txt"
  "a standing failure: the run's own status and message^broken_calculations t > plots; xargs gridmorph-batch < plots > run.txt || true; failures run.txt > failures.txt^gridmorph-batch --check \$(cat plots)^1^up to date 0, no cube 0, stale 0, failed 4, no record 0, cannot tell 0 (of 4)^failures output.txt | diff failures.txt - && [ ! -e t/no-coord/coord ]"
  "a failure record stands over a stale cube^examples 1 t; gridmorph-batch t/c1/dens.plt; truncate -s 1000 t/c1/dens.plt; gridmorph-batch t/c1/dens.plt > run.txt || true; failures run.txt > failure.txt^gridmorph-batch --check t/c1/dens.plt^1^~FAILED t/c1/dens.plt \\(status 8\\): ^failures output.txt | diff <(sed 's/ \\[the existing.*//' failure.txt) -"
  "no coord: what the run would refuse, no coord created, no record written^examples 1 t; rm t/c1/coord^gridmorph-batch --check t/c1/dens.plt^1^FAILED t/c1/dens.plt (status 87): coord not found^[ ! -e t/c1/coord ] && [ ! -e t/c1/dens.err ]"
  "a missing folder^-^gridmorph-batch --check nowhere/dens.plt^1^FAILED nowhere/dens.plt (status 80): no such plot file^[ ! -e nowhere ]"
  "a folder that is a loop of links: cannot tell^ln -s loop loop^gridmorph-batch --check loop/dens.plt^1^CANNOT TELL loop/dens.plt: cannot enter the directory loop: Too many levels of symbolic links^-"
  "a folder unreadable as another user: cannot tell^examples 1 t; gridmorph-batch t/c1/dens.plt; chmod 700 t/c1; chmod 755 . ..^setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch --check t/c1/dens.plt^1^CANNOT TELL t/c1/dens.plt: cannot enter the directory t/c1: Permission denied^-"
  "a record unreadable as another user: cannot tell^examples 1 t; gridmorph-batch t/c1/dens.plt; chmod 600 t/c1/dens.cube.inputs; chmod 755 . ..^setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch --check t/c1/dens.plt^1^CANNOT TELL t/c1/dens.plt: whether dens.cube is up to date cannot be told: its record dens.cube.inputs cannot be read (Permission denied)^-"
  "two plot files of one cube^example t; cp t/dens.plt t/dens.plx^gridmorph-batch --check t/dens.plt t/dens.plx^1^FAILED t/dens.plt (status 81): not converted: t/dens.plx would give the same dens.cube^-"
  "--compress checks that kind of cube^examples 1 t; gridmorph-batch t/c1/dens.plt^gridmorph-batch --check --compress xz t/c1/dens.plt^1^NO CUBE t/c1/dens.plt^gridmorph-batch --check t/c1/dens.plt > plain.txt && gridmorph-batch --compress xz t/c1/dens.plt > /dev/null && gridmorph-batch --check --compress xz t/c1/dens.plt > xz.txt && grep -qx '$(all_up_to_date 1)' xz.txt"
  # The forms of list a run takes, and names shown escaped on one line.
  'names on standard input, a line each^examples 2 t; gridmorph-batch t/c1/dens.plt^printf "t/c1/dens.plt\nt/c2/dens.plt\n" | gridmorph-batch --check -^1^NO CUBE t/c2/dens.plt^grep -qx "up to date 1, no cube 1, stale 0, failed 0, no record 0, cannot tell 0 (of 2)" output.txt'
  'a newline in a folder name, NUL-separated list^example "$(printf "new\nline")"^printf "%s\0" "$(printf "new\nline")/dens.plt" | gridmorph-batch --check -0 -^1^NO CUBE new\nline/dens.plt^[ "$(wc -l < output.txt)" -eq 2 ]'
  'a newline in a name given as an argument^mkdir t; cp ../reference/dens.plt "t/$(printf "a\nb").plt"; cp ../reference/coord t/^gridmorph-batch --check t/*.plt^1^NO CUBE t/a\nb.plt^[ "$(wc -l < output.txt)" -eq 2 ] && [ "$(find t -mindepth 1 -printf x | wc -c)" -eq 2 ]'
  "--array-share: this task's share only^examples 2 t^SLURM_ARRAY_JOB_ID=42 SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=1 SLURM_ARRAY_TASK_COUNT=2 gridmorph-batch --check --array-share t/*/dens.plt^1^up to date 0, no cube 1, stale 0, failed 0, no record 0, cannot tell 0 (of 1; task 2 of 2: 1 of 2 names)^grep -qx 'NO CUBE t/c2/dens.plt' output.txt && [ ! -e gridmorph-batch.42_1.log ]"
  "--check --force: refused^examples 1 t^gridmorph-batch --check --force t/c1/dens.plt^2^gridmorph-batch: --check converts nothing: it does not go with --force^[ ! -e t/c1/dens.cube ]"
  "--check with an empty list^-^gridmorph-batch --check - < /dev/null^2^gridmorph-batch: no plot file listed^-"
  "--check without names: one line, not the usage text^-^gridmorph-batch --check^2^gridmorph-batch: no plot file listed^[ \"\$(wc -l < output.txt)\" -eq 1 ]"
  # An option after the names is refused before anything converts; a file
  # so named is reached after --, or in a list on standard input.
  "--check after the names^examples 1 t^gridmorph-batch t/c1/dens.plt --check^2^gridmorph-batch: option --check after the file names: put the options before the names (or -- before a file named --check)^[ ! -e t/c1/dens.cube ] && [ ! -e gridmorph-batch.log ]"
  "-j 2 after the names^examples 1 t^gridmorph-batch t/c1/dens.plt -j 2^2^gridmorph-batch: option -j after the file names: put the options before the names (or -- before a file named -j)^[ ! -e t/c1/dens.cube ]"
  "--jobs=2 and --compress after the names^examples 1 t^gridmorph-batch t/c1/dens.plt --jobs=2 --compress xz^2^gridmorph-batch: option --jobs=2 after the file names: put the options before the names (or -- before a file named --jobs=2)^[ ! -e t/c1/dens.cube ]"
  "a file named --check after --^examples 1 t; cp t/c1/dens.plt ./--check; cp t/c1/coord .^gridmorph-batch t/c1/dens.plt -- --check^0^converted 2, skipped 0, failed 0 (of 2; job log: gridmorph-batch.log)^cmp -s ./--check.cube ../reference.cube"
  "a file named --check in a list on standard input^examples 1 t; cp t/c1/dens.plt ./--check; cp t/c1/coord .^printf 't/c1/dens.plt\\n--check\\n' | gridmorph-batch -^0^converted 2, skipped 0, failed 0 (of 2; job log: gridmorph-batch.log)^cmp -s ./--check.cube ../reference.cube"
  # A run going on: --check says so, and the run is not disturbed.
  "a run going on^examples 2 t; (GATE=\$PWD/gate GRIDMORPH=gridmorph-gated gridmorph-batch t/*/dens.plt > run.txt 2>&1 &); wait_until test -e gate.started^gridmorph-batch --check t/*/dens.plt^1^up to date 0, no cube 2, stale 0, failed 0, no record 0, cannot tell 0 (of 2; a run is going on: it holds gridmorph-batch.log)^touch gate && wait_until grep -q 'converted 2, skipped 0, failed 0' run.txt && gridmorph-batch --check t/*/dens.plt > after.txt && grep -qx '$(all_up_to_date 2)' after.txt && cmp -s t/c1/dens.cube ../reference.cube"
  # -j: a cap on conversions at once, its bad values refused.
  "-j 0^examples 1 t^gridmorph-batch -j 0 t/c1/dens.plt^2^gridmorph-batch: -j takes how many conversions run at once, a whole number from 1 to 4096, not 0^[ ! -e t/c1/dens.cube ] && [ ! -e gridmorph-batch.log ]"
  "-j with a word^examples 1 t^gridmorph-batch --jobs many t/c1/dens.plt^2^gridmorph-batch: -j takes how many conversions run at once, a whole number from 1 to 4096, not many^[ ! -e t/c1/dens.cube ]"
  "-j negative^examples 1 t^gridmorph-batch -j -2 t/c1/dens.plt^2^gridmorph-batch: -j takes how many conversions run at once, a whole number from 1 to 4096, not -2^[ ! -e t/c1/dens.cube ]"
  "-j empty^examples 1 t^gridmorph-batch --jobs= t/c1/dens.plt^2^gridmorph-batch: -j takes how many conversions run at once, a whole number from 1 to 4096, not ^[ ! -e t/c1/dens.cube ]"
  "-j with digits of another script^examples 1 t^gridmorph-batch -j ٣ t/c1/dens.plt^2^gridmorph-batch: -j takes how many conversions run at once, a whole number from 1 to 4096, not ٣^[ ! -e t/c1/dens.cube ]"
  "-j without a value^-^gridmorph-batch -j^2^gridmorph-batch: -j needs a value^-"
  "-j 0 then -j 2: every value checked^examples 1 t^gridmorph-batch -j 0 -j 2 t/c1/dens.plt^2^gridmorph-batch: -j takes how many conversions run at once, a whole number from 1 to 4096, not 0^[ ! -e t/c1/dens.cube ]"
  "-j above the most it takes^examples 1 t^gridmorph-batch -j 4097 t/c1/dens.plt^2^gridmorph-batch: -j takes how many conversions run at once, a whole number from 1 to 4096, not 4097^[ ! -e t/c1/dens.cube ]"
  "-j absurd with ssh hosts: refused, not handed on^examples 1 t^PARALLEL_SEEN=\$PWD/seen PARALLEL_SSH=ssh-here PARALLEL='-S : --workdir .' PATH=\$PWD/../fake-parallel:\$PATH gridmorph-batch -j 99999999999999999999999 t/c1/dens.plt^2^gridmorph-batch: -j takes how many conversions run at once, a whole number from 1 to 4096, not 99999999999999999999999^[ ! -e seen ] && [ ! -e t/c1/dens.cube ]"
  "-j 2: never more than two at once^examples 6 t^COUNT_IN=\$PWD GRIDMORPH=gridmorph-counted gridmorph-batch -j 2 t/*/dens.plt^0^converted 6, skipped 0, failed 0 (of 6; job log: gridmorph-batch.log)^[ \"\$(most_at_once .)\" -le 2 ] && cmp -s t/c6/dens.cube ../reference.cube"
  "-j2 then --jobs=1: the last one counts^examples 4 t^COUNT_IN=\$PWD GRIDMORPH=gridmorph-counted gridmorph-batch -j2 --jobs=1 t/*/dens.plt^0^converted 4, skipped 0, failed 0 (of 4; job log: gridmorph-batch.log)^[ \"\$(most_at_once .)\" -eq 1 ]"
  "-j above the processors: no more than they allow^examples 4 t^COUNT_IN=\$PWD GRIDMORPH=gridmorph-counted taskset -c 0 gridmorph-batch -j 64 t/*/dens.plt^0^converted 4, skipped 0, failed 0 (of 4; job log: gridmorph-batch.log)^[ \"\$(most_at_once .)\" -eq 1 ]"
  "-j above a Slurm task's CPUs: no more than they allow^examples 3 t^COUNT_IN=\$PWD GRIDMORPH=gridmorph-counted SLURM_JOB_ID=7 SLURM_CPUS_PER_TASK=1 gridmorph-batch -j 8 t/*/dens.plt^0^converted 3, skipped 0, failed 0 (of 3; job log: gridmorph-batch.log)^[ \"\$(most_at_once .)\" -eq 1 ]"
  "-j through GNU parallel on this machine^examples 6 t^COUNT_IN=\$PWD GRIDMORPH=gridmorph-counted PARALLEL='-S :' gridmorph-batch -j 2 t/*/dens.plt^0^converted 6, skipped 0, failed 0 (of 6; job log: gridmorph-batch.log)^[ \"\$(most_at_once .)\" -le 2 ]"
  "-j with ssh hosts: parallel's --jobs after PARALLEL's own -j^examples 1 t^PARALLEL_SEEN=\$PWD/seen PARALLEL_SSH=ssh-here PARALLEL='-j 50% -S 2/node1,node2,:' PATH=\$PWD/../fake-parallel:\$PATH gridmorph-batch -j 3 t/c1/dens.plt^2^-^grep -qE -- '-j 50% (.+ )?--jobs 3( |\$)' seen && grep -qF -- 2/node1,node2,: seen"
  # --version: anywhere among the options, not after --.
  "--version after other options^-^gridmorph-batch --force -j 2 --version^0^~gridmorph-batch \\(gridmorph\\) [0-9]+(\\.[0-9]+)*\$^grep -qx 'worker record version [0-9]*' output.txt && [ ! -e gridmorph-batch.log ]"
  "--version after --, a name^-^gridmorph-batch -- --version^1^FAILED --version (status 80): no such plot file^-"
  "a bad -j before --version: status 2 where it stands^-^gridmorph-batch -j 0 --version^2^gridmorph-batch: -j takes how many conversions run at once, a whole number from 1 to 4096, not 0^! grep -q 'worker record' output.txt"
  "a bad --compress before --version^-^gridmorph-batch --compress bogus --version^2^~gridmorph-batch: --compress takes gzip, xz or zstd^! grep -q 'worker record' output.txt"
  "--version before a bad -j: answered where it stands^-^gridmorph-batch --version -j 0^0^~gridmorph-batch \\(gridmorph\\) ^-"
  # Standard output that cannot be written is said, never a silent success.
  "--version onto a full disk^-^gridmorph-batch --version > /dev/full^1^gridmorph-batch: cannot write to standard output: No space left on device^! grep -q Exception output.txt"
  "--help onto a full disk^-^gridmorph-batch --help > /dev/full^1^gridmorph-batch: cannot write to standard output: No space left on device^! grep -q Exception output.txt"
  "--version with standard output closed^-^gridmorph-batch --version >&-^1^gridmorph-batch: cannot write to standard output: it was closed when the batch started^-"
  "--help with standard output closed^-^gridmorph-batch --help >&-^1^gridmorph-batch: cannot write to standard output: it was closed when the batch started^-"
  "--check with standard output closed^examples 1 t^gridmorph-batch --check t/c1/dens.plt >&-^1^gridmorph-batch: cannot write the report to standard output (it was closed when the batch started)^-"
  "--check onto a full disk^examples 1 t^gridmorph-batch --check t/c1/dens.plt > /dev/full^1^gridmorph-batch: cannot write the report to standard output (No space left on device)^! grep -q Exception output.txt"
)

skipped_row() {
  case $1 in
    *"as another user"*) [ "$(id -u)" -eq 0 ] || { echo "needs root"; return 0; } ;;
    *"GNU parallel on this machine"*) command -v parallel > /dev/null || { echo "needs GNU parallel"; return 0; } ;;
  esac
  return 1
}

example reference && direct_conversion reference/dens.plt reference.cube
run_rows rows

# --check decides as a run does: on a tree with a file in each state, the
# files --check names are exactly those the next run converts or fails
# (its job log's lines other than skipped).
examples 6 mixed
broken_calculations mixed > /dev/null
gridmorph-batch mixed/*/dens.plt > /dev/null || true
echo >> mixed/c2/coord
rm mixed/c3/dens.cube.inputs
rm mixed/c4/dens.cube
example mixed/c7
status=0
gridmorph-batch --check mixed/*/dens.plt > check.txt || status=$?
cat check.txt
[ "$status" -eq 1 ] || fail "a mixed tree: --check status $status, not 1"
sed -n 's/^[A-Z ]*[A-Z] \(mixed\/[^:( ]*\)[:( ].*/\1/p; s/^NO CUBE \(mixed\/[^ ]*\)$/\1/p' check.txt | sort > named.txt
gridmorph-batch mixed/*/dens.plt > /dev/null || true
awk -F '\t' 'NR > 1 && $1 != "skipped" { print $5 }' gridmorph-batch.log | sort > ran.txt
diff ran.txt named.txt || fail "a mixed tree: --check named other files than the run converted or failed"
[ "$(wc -l < ran.txt)" -eq 8 ] || fail "a mixed tree: $(wc -l < ran.txt) files not up to date, not 8"
echo "every row held: --check's states, lists and runs going on; -j here and through GNU parallel; --version"
