#!/usr/bin/env bash
# gridmorph-batch as a research group uses it on one machine or inside a
# Slurm array task (the array's variables set as Slurm sets them): each row
# guards one hazard, so that nothing listed is silently left out, every
# failure is named for its cause, freshness survives backups and clocks, and
# limits of the machine never fail a file that could convert.  Each row runs
# in a fresh folder; every row is run and each failing one named.
#   check_trust_local.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"
# shellcheck source-path=SCRIPTDIR source=table_rows.sh
source "$source/tests/batch/table_rows.sh"
require script bsdutils
direct_conversion() { (cd "$(dirname "$1")" && gridmorph "$(basename "$1")") > "$2"; }
example reference && direct_conversion reference/dens.plt reference.cube

# The Slurm variables of array task $1 (counting from 0) of an array 0-$2
# of job 42.
array_task() { echo "SLURM_ARRAY_JOB_ID=42 SLURM_ARRAY_TASK_ID=$1 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=$2 SLURM_ARRAY_TASK_COUNT=$(($2 + 1))"; }
# $1 copies of the example, as $2/c1 ... $2/cN.
examples() { local i; for ((i = 1; i <= $1; i++)); do example "$2/c$i"; done; }
# A folder $1 of stand-ins for programs on the PATH: each named one logs
# its command line to $1/calls and runs the real program.
logging_stand_ins() {
  local folder=$1 program real
  shift
  mkdir -p "$folder"
  for program in "$@"; do
    real=$(command -v "$program") || continue
    printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexec "%s" "$@"\n' "$program" "$PWD/$folder" "$real" > "$folder/$program"
    chmod +x "$folder/$program"
  done
}

# Programs standing in for gridmorph.
# A conversion killed part-way (the out-of-memory killer, kill -9): half a cube, then SIGKILL.
printf '#!/bin/bash\n"%s" "$@" | head -c 300000\nkill -9 $$\n' "$binary" > bin/gridmorph-oom
# shellcheck disable=SC2016  # expanded by the stand-in
# One that never ends, findable by its name (token in $HANG_TOKEN).
printf '#!/bin/bash\nexec -a "gridmorph-hang-$HANG_TOKEN" sleep 300\n' > bin/gridmorph-hang
# One that notes whether another conversion ran beside it (waiting up to
# 15 s for a second start in $PAIR_DIR), then converts.
cat > bin/gridmorph-pair <<EOF
#!/bin/bash
touch "\$PAIR_DIR/started.\$\$"
for ((try = 0; try < 150; try++)); do
  [ "\$(ls "\$PAIR_DIR" | grep -c '^started')" -ge 2 ] && { echo together >> "\$PAIR_DIR/seen"; exec "$binary" "\$@"; }
  sleep 0.1
done
echo alone >> "\$PAIR_DIR/seen"
exec "$binary" "\$@"
EOF
# One whose plot file is cut by 20 bytes (within its last memory page)
# once gridmorph writes the cube, through the fault-injection library
# (GRIDMORPH_FAULT_INJECTION, where the build has it).
injection=${GRIDMORPH_FAULT_INJECTION:-}
cat > bin/gridmorph-cut <<EOF
#!/bin/bash
plot=\$(readlink -f "\$1")
export GRIDMORPH_TRUNCATE_ON_WRITE="\$plot:\$((\$(stat -c %s "\$plot") - 20))" LD_PRELOAD="$injection"
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}verify_asan_link_order=0"
exec "$binary" "\$@"
EOF
chmod +x bin/gridmorph-cut
# A plot file of 60^3 values of 1.25 (about 2.8 MB of cube text: several writes), as $1.
uniform_plot() {
  python3 -c 'import struct, sys; n = 60; sys.stdout.buffer.write(struct.pack("<5i6f", 3, 101, n, n, n, 0, 1, 0, 1, 0, 1) + struct.pack("<f", 1.25) * n ** 3)' > "$1"
}
# One that writes the whole cube, then fails with words on standard error.
printf '#!/bin/bash\n"%s" "$@"\necho "failed after the cube" >&2\nexit 1\n' "$binary" > bin/gridmorph-late
# One whose plot file grows while it runs, as a plot file still being
# written does: gridmorph reads what is there, then the rest ($GROW_FROM) arrives.
# shellcheck disable=SC2016  # expanded by the stand-in
printf '#!/bin/bash\n"%s" "$@"\nstatus=$?\ncat "$GROW_FROM" >> "$1"\nexit $status\n' "$binary" > bin/gridmorph-grows
chmod +x bin/gridmorph-oom bin/gridmorph-hang bin/gridmorph-pair bin/gridmorph-late bin/gridmorph-grows
# A compressor that fails, one that takes its time after its input ended,
# and one killed as it starts (the out-of-memory killer, kill -9).
mkdir -p failing-xz slow-xz killed-xz
printf '#!/bin/sh\ncat > /dev/null\necho "xz: out of memory" >&2\nexit 1\n' > failing-xz/xz
printf '#!/bin/sh\ncat > /dev/null\nexec sleep 120\n' > slow-xz/xz
printf '#!/bin/sh\nkill -9 $$\n' > killed-xz/xz
chmod +x failing-xz/xz slow-xz/xz killed-xz/xz

# Starts the batch (arguments: its names) with GRIDMORPH=gridmorph-hang,
# waits until its conversions run, kills the batch alone with SIGKILL; then
# every process it started must end within 10 s.
children_end_with_the_batch() {
  local token=$RANDOM$RANDOM pid child try living children=()
  HANG_TOKEN=$token GRIDMORPH=gridmorph-hang gridmorph-batch "$@" > /dev/null 2>&1 &
  pid=$!
  for ((try = 0; try < 200; try++)); do
    pgrep -f "gridmorph-hang-$token" > /dev/null && break
    sleep 0.05
  done
  mapfile -t children < <(pgrep -P "$pid")
  [ ${#children[@]} -gt 0 ] || { echo "no conversion started"; return 1; }
  kill -9 "$pid"
  for ((try = 0; try < 100; try++)); do
    living=0
    for child in "${children[@]}"; do
      kill -0 "$child" 2> /dev/null && living=1
    done
    [ "$living" -eq 1 ] || return 0
    sleep 0.1
  done
  echo "still running 10 s after the batch was killed:"
  ps -o pid,args -p "$(IFS=,; echo "${children[*]}")"
  kill "${children[@]}" 2> /dev/null
  return 1
}

# An old Python, where one that runs is installed: on the PATH, or kept by
# pyenv (in $PYENV_ROOT or ~/.pyenv).  A version manager's shim on the PATH
# answers for a version it cannot run (pyenv's, for one not selected, ends
# with status 127): only a python3.8 that says it is 3.8 is taken.
python38=''
not_python38=()
for candidate in "$(command -v python3.8 || true)" "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.8.*/bin/python3.8; do
  [ -x "$candidate" ] || continue
  if [ "$(timeout 60 "$candidate" -c 'import sys; print(sys.version_info[:2] == (3, 8))' 2> /dev/null)" = True ]; then
    python38=$candidate
    break
  fi
  not_python38+=("$candidate")
done

# The lowest descriptor limit (from 8) at which the first of the plot
# files $2... converts alone with the batch's options $1 (no descriptor
# inherited but those of the command $INHERITED opens); every file is then
# converted at that limit (again, with --force), its report on standard
# output: the limit that lets one file convert alone must convert them all.
converts_all_where_one_does() {
  local options=$1 limit
  shift
  for ((limit = 8; limit <= 64; limit++)); do
    rm -f "${1%.plt}".cube*
    run_at_limit "$limit" "$options" "$1" > /dev/null 2>&1 && break
  done
  echo "the first converts alone from ulimit -n $limit"
  run_at_limit "$limit" "--force $options" "$@"
}
# The batch with options $2 on the plot files $3... under a descriptor limit of $1.
run_at_limit() {
  local limit=$1 options=$2
  shift 2
  # shellcheck disable=SC2016  # expanded by the inner shell
  only-standard-streams bash -c "${INHERITED:-:}"'; ulimit -n "$0"; exec gridmorph-batch $1 "${@:2}"' "$limit" "$options" "$@"
}
# Under each descriptor limit below the one at which the plot file $1
# converts alone, every failure line of a run on the plot files $1... says
# that no NAME.err was written exactly where none was, and calls no cube
# stale (the cubes are up to date).
records_said_truly() {
  local limit line plot folder
  for ((limit = 8; limit <= 64; limit++)); do
    for plot in "$@"; do rm -f "${plot%/*}/dens.err"; done
    run_at_limit "$limit" --force "$@" > limit.txt 2>&1 && return 0
    ! grep -q stale limit.txt || { cat limit.txt; echo "ulimit -n $limit: a cube called stale"; return 1; }
    for plot in "$@"; do
      folder=${plot%/*}
      line=$(grep -F "FAILED $plot " limit.txt) || { cat limit.txt; echo "ulimit -n $limit: no failure line of $plot"; return 1; }
      if [[ $line == *"[no dens.err written: "* ]]; then
        [ ! -e "$folder/dens.err" ] || { echo "$line"; echo "ulimit -n $limit: dens.err is there"; return 1; }
      else
        [ -e "$folder/dens.err" ] || { echo "$line"; echo "ulimit -n $limit: no dens.err, and not said"; return 1; }
      fi
    done
  done
  echo "no limit up to 64 converted $1"
  return 1
}
# A tmpfs mounted on the folder $1 (unmounted at exit), the folder $3
# moved into it, then filled so that just the pages of a file of $2 bytes
# are left free.
full_but() {
  local free pages
  mkdir -p "$1"
  mount -t tmpfs -o size=4m gridmorph-test "$1"
  mv "$3" "$1/"
  free=$(stat -f -c %a "$1")
  pages=$((($2 + 4095) / 4096))
  dd if=/dev/zero of="$1/filler" bs=4096 count=$((free - pages)) status=none
}
# shellcheck disable=SC2016  # expanded at exit
cleanup_steps+=('for disk in "$work"/row*/disk; do if mountpoint -q "$disk"; then umount "$disk"; fi; done')
# Whether a tmpfs can be mounted here (root, and a system that lets it).
tmpfs_mounts() {
  mkdir -p "$work/probe"
  mount -t tmpfs -o size=1m gridmorph-test "$work/probe" 2> /dev/null && umount "$work/probe"
}
# A library for LD_PRELOAD in which every flock fails as on a network file
# system without its lock service (ENOLCK), as $1.
no_locks_library() {
  printf '#include <errno.h>\nint flock(int fd, int op) { (void)fd; (void)op; errno = ENOLCK; return -1; }\n' > no-locks.c
  cc -shared -fPIC -o "$1" no-locks.c
}

# hazard ^ setup ^ command ^ status ^ line ^ check (see table_rows.sh),
# grouped by the fault they guard.
# shellcheck disable=SC2034  # run_rows takes the table by name
rows=(
  # PARALLEL, which a user may keep for other uses of GNU parallel.
  "PARALLEL kept for other uses (-j2), the batch on a terminal^examples 2 calc^PARALLEL=-j2 script -qec 'gridmorph-batch calc/*/dens.plt' /dev/null^0^-^cmp -s calc/c1/dens.cube ../reference.cube && cmp -s calc/c2/dens.cube ../reference.cube"
  "PARALLEL=--will-cite while GNU parallel is missing: a plain local run^examples 1 calc^PARALLEL=--will-cite PATH=$work/bin gridmorph-batch calc/c1/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "PARALLEL asking for hosts while GNU parallel is missing^examples 1 calc^PARALLEL='--sshlogin 1/node1 --workdir .' PATH=$work/bin gridmorph-batch calc/c1/dens.plt^2^gridmorph-batch: PARALLEL names hosts (--sshlogin), but GNU parallel is not installed here (Debian package parallel)^! grep -q Traceback output.txt"
  # PARALLEL's options read as GNU parallel reads them: unique prefixes of long options, any case, bundled letters.
  "PARALLEL naming hosts by a unique prefix (--sshloginf FILE) converts nothing here^examples 2 calc; echo nosuchhost.invalid > hosts^PARALLEL='--sshloginf hosts' gridmorph-batch calc/*/dens.plt^1^~NOT CONVERTED calc/c1/dens.plt: no host can convert it \\(nosuchhost\\.invalid: cannot connect^[ -z \"\$(find calc -name 'dens.cube*')\" ]"
  "PARALLEL naming hosts in capitals (--SSHLogin)^examples 2 calc^PARALLEL='--SSHLogin nosuchhost.invalid' gridmorph-batch calc/*/dens.plt^1^~NOT CONVERTED calc/c1/dens.plt: no host can convert it \\(nosuchhost\\.invalid: cannot connect^[ -z \"\$(find calc -name 'dens.cube*')\" ]"
  "PARALLEL naming hosts in a bundle of letters (-kS HOST)^examples 2 calc^PARALLEL='-kS nosuchhost.invalid' gridmorph-batch calc/*/dens.plt^1^~NOT CONVERTED calc/c1/dens.plt: no host can convert it \\(nosuchhost\\.invalid: cannot connect^[ -z \"\$(find calc -name 'dens.cube*')\" ]"
  "PARALLEL with a prefix of two host options (--sshl), which GNU parallel refuses^examples 1 calc^PARALLEL='--sshl nosuchhost.invalid' gridmorph-batch calc/c1/dens.plt^2^gridmorph-batch: PARALLEL's --sshl is ambiguous (--sshlogin, --sshloginfile), which GNU parallel refuses: write the option out^[ ! -e calc/c1/dens.cube ]"
  "PARALLEL losing the workers' records by a prefix (--ungr)^examples 1 calc^PARALLEL='--ungr -S nosuchhost.invalid' gridmorph-batch calc/c1/dens.plt^2^gridmorph-batch: PARALLEL holds --ungr: under it the workers' reports cannot come back^[ ! -e calc/c1/dens.cube ]"
  # PARALLEL's hosts: none, or a host file that cannot be read, stop the run before any file converts.
  "PARALLEL naming a host file that is missing^examples 1 calc^PARALLEL=--sshloginfile=missing-hosts gridmorph-batch calc/c1/dens.plt^2^gridmorph-batch: PARALLEL --sshloginfile missing-hosts: cannot read missing-hosts (No such file or directory)^[ ! -e calc/c1/dens.cube ] && ! grep -q Traceback output.txt"
  "PARALLEL naming a folder as its host file^examples 1 calc^PARALLEL='--slf calc' gridmorph-batch calc/c1/dens.plt^2^gridmorph-batch: PARALLEL --slf calc: cannot read calc (Is a directory)^[ ! -e calc/c1/dens.cube ] && ! grep -q Traceback output.txt"
  "PARALLEL naming its own host file (--slf ..) where there is none^examples 1 calc^HOME=\$PWD PARALLEL='--slf ..' gridmorph-batch calc/c1/dens.plt^2^~gridmorph-batch: PARALLEL --slf \\.\\.: cannot read /.*/\\.parallel/sshloginfile \\(No such file or directory\\)$^[ ! -e calc/c1/dens.cube ] && ! grep -q Traceback output.txt"
  "PARALLEL naming a host file unreadable as another user^examples 1 calc; echo node1 > hosts; chmod 600 hosts; chown -R nobody calc; chmod 755 . ..^PARALLEL='--slf hosts' setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch calc/c1/dens.plt^2^gridmorph-batch: PARALLEL --slf hosts: cannot read hosts (Permission denied)^[ ! -e calc/c1/dens.cube ] && ! grep -q Traceback output.txt"
  "PARALLEL's host file naming this machine (:) converts through GNU parallel^examples 2 calc; printf '# here\\n:\\n' > hosts^PARALLEL='--slf hosts' gridmorph-batch calc/*/dens.plt^0^converted 2, skipped 0, failed 0 (of 2; job log: gridmorph-batch.log)^cmp -s calc/c1/dens.cube ../reference.cube && cmp -s calc/c2/dens.cube ../reference.cube"
  "PARALLEL naming no host (--sshlogin=)^examples 1 calc^PARALLEL=--sshlogin= gridmorph-batch calc/c1/dens.plt^2^gridmorph-batch: PARALLEL names no host: its --sshlogin gives none^[ ! -e calc/c1/dens.cube ] && ! grep -q Traceback output.txt"
  "PARALLEL naming no host (-S without a value)^examples 1 calc^PARALLEL=-S gridmorph-batch calc/c1/dens.plt^2^gridmorph-batch: PARALLEL names no host: its -S gives none^[ ! -e calc/c1/dens.cube ] && ! grep -q Traceback output.txt"
  "PARALLEL naming no host (a host file of comments)^examples 1 calc; echo '# none yet' > hosts^PARALLEL='--slf hosts' gridmorph-batch calc/c1/dens.plt^2^gridmorph-batch: PARALLEL names no host: its --slf gives none^[ ! -e calc/c1/dens.cube ] && ! grep -q Traceback output.txt"
  # Slurm job arrays: a share only when asked for.
  "an array task not asked to split converts every listed file^examples 8 calc^env $(array_task 1 3) gridmorph-batch calc/*/dens.plt^0^converted 8, skipped 0, failed 0 (of 8; job log: gridmorph-batch.42_1.log)^-"
  "an array task asked to split says which share it took^examples 8 calc^env $(array_task 1 3) gridmorph-batch --array-share calc/*/dens.plt^0^converted 2, skipped 0, failed 0 (of 2; task 2 of 4: 2 of 8 names; job log: gridmorph-batch.42_1.log)^-"
  "an array task index beyond the array's last (another task's share)^examples 8 calc^env SLURM_ARRAY_JOB_ID=42 SLURM_ARRAY_TASK_ID=9 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=7 SLURM_ARRAY_TASK_STEP=2 SLURM_ARRAY_TASK_COUNT=4 gridmorph-batch --array-share calc/*/dens.plt^2^gridmorph-batch: cannot tell this task's share: SLURM_ARRAY_TASK_ID 9 lies outside SLURM_ARRAY_TASK_MIN 1 to SLURM_ARRAY_TASK_MAX 7^! ls calc/*/dens.cube 2> /dev/null"
  "uneven indices (--array=1,3,9) refused, the task named by its index^examples 3 calc^env SLURM_ARRAY_JOB_ID=42 SLURM_ARRAY_TASK_ID=9 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=9 SLURM_ARRAY_TASK_COUNT=3 gridmorph-batch --array-share calc/*/dens.plt^2^gridmorph-batch: cannot tell this task's share: index 9 among 3 tasks with indices 1 to 9; use evenly spaced indices, such as --array=0-7^[ -z \"\$(find calc -name 'dens.cube*')\" ]"
  "an array task index that is no number^examples 1 calc^env SLURM_ARRAY_JOB_ID=42 SLURM_ARRAY_TASK_ID=x gridmorph-batch --array-share calc/c1/dens.plt^2^gridmorph-batch: cannot read the Slurm array variables: SLURM_ARRAY_TASK_ID=x is not a whole number^[ ! -e calc/c1/dens.cube ]"
  "--array-share outside an array task^examples 1 calc^gridmorph-batch --array-share calc/c1/dens.plt^2^gridmorph-batch: --array-share splits the list among the tasks of a Slurm job array, and SLURM_ARRAY_TASK_ID is not set^[ ! -e calc/c1/dens.cube ]"
  # Failure records: every standing failure has one, and only those.
  "a leftover NAME.cube.failed after the user deleted NAME.err: the record again, the file kept (the batch cannot tell it from the user's)^example calc; echo text > calc/dens.plt; gridmorph-batch calc/dens.plt > /dev/null; rm calc/dens.err; echo mark >> calc/dens.cube.failed; cp calc/dens.cube.failed before^gridmorph-batch calc/dens.plt^1^FAILED calc/dens.plt (status 2): Sorry, but this does not seem to be a file of plx/pvx type! [dens.cube.failed is there and not the batch's own: what gridmorph wrote is not kept]^find calc -name '*.err' | grep -q . && cmp -s before calc/dens.cube.failed"
  "a NAME.cube.failed without its NAME.err stays once the file converts (it may be the user's)^example calc; echo text > calc/dens.plt; gridmorph-batch calc/dens.plt > /dev/null; rm calc/dens.err; cp ../reference/dens.plt calc/dens.plt^gridmorph-batch calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^[ -e calc/dens.cube.failed ]"
  "a user's own NAME.cube.failed (no NAME.err beside it) is neither overwritten by a failure nor removed by a success^example calc; echo mine > calc/dens.cube.failed; echo text > calc/dens.plt^gridmorph-batch calc/dens.plt; cp ../reference/dens.plt calc/dens.plt; gridmorph-batch calc/dens.plt^0^FAILED calc/dens.plt (status 2): Sorry, but this does not seem to be a file of plx/pvx type! [dens.cube.failed is there and not the batch's own: what gridmorph wrote is not kept]^[ \"\$(cat calc/dens.cube.failed)\" = mine ] && [ ! -e calc/dens.err ] && cmp -s calc/dens.cube ../reference.cube"
  "the batch's own NAME.cube.failed is replaced by the next failure's and goes with the success^example calc; echo text > calc/dens.plt; gridmorph-batch calc/dens.plt > /dev/null; echo other text > calc/dens.plt^gridmorph-batch calc/dens.plt; grep -qx 'other text' calc/dens.cube.failed; cp ../reference/dens.plt calc/dens.plt; gridmorph-batch calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^[ ! -e calc/dens.cube.failed ] && [ ! -e calc/dens.err ]"
  "a plain run finding NAME.cube up to date keeps the record of a failed --compress xz^example calc; gridmorph-batch calc/dens.plt > /dev/null; PATH=$work/failing-xz:\$PATH gridmorph-batch --compress xz calc/dens.plt > /dev/null || true^gridmorph-batch calc/dens.plt^0^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)^find calc -name '*.err' -exec grep -l 'failed (status 83)' {} + | grep -q ."
  "a --compress xz conversion keeps the record of a plain conversion's standing failure^example calc; GRIDMORPH=false gridmorph-batch calc/dens.plt > /dev/null || true^gridmorph-batch --compress xz calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^find calc -name '*.err' -exec grep -l 'failed (status 1)' {} + | grep -q ."
  "a plot file that is there but cannot be read keeps a failure record^examples 1 calc; chmod 000 calc/c1/dens.plt; chown -R nobody .; chmod 755 ..^setpriv --reuid=nobody --regid=nogroup --clear-groups gridmorph-batch calc/c1/dens.plt^1^FAILED calc/c1/dens.plt (status 80): cannot open the plot file: Permission denied^grep -q 'failed (status 80)' calc/c1/dens.err"
  # The job log: one that cannot be written costs no conversion.
  "a hard-link snapshot (cp -al) keeps its job log when the project runs again^mkdir project; example project/calc; (cd project && gridmorph-batch calc/dens.plt > /dev/null); cp -al project snapshot; cp snapshot/gridmorph-batch.log before.log^(cd project && gridmorph-batch --force calc/dens.plt)^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^cmp -s before.log snapshot/gridmorph-batch.log && [ \"\$(wc -l < project/gridmorph-batch.log)\" -eq 2 ] && [ \"\$(stat -c %i project/gridmorph-batch.log)\" != \"\$(stat -c %i snapshot/gridmorph-batch.log)\" ]"
  "a shared group folder as another user: another user's unreadable job log (umask 077) is left, this run's own named in the summary^examples 2 calc; chgrp -R 61000 .; chmod -R g+w .; chmod 2775 . calc calc/*; chmod 755 ..; setpriv --reuid=61001 --regid=61000 --clear-groups bash -c 'umask 077; gridmorph-batch calc/c1/dens.plt' > /dev/null; cp -p gridmorph-batch.log a.log^setpriv --reuid=61002 --regid=61000 --clear-groups bash -c 'umask 002; gridmorph-batch calc/c2/dens.plt'^0^~converted 1, skipped 0, failed 0 \\(of 1; job log: gridmorph-batch\\.[0-9]+\\.log\\)\$^cmp -s a.log gridmorph-batch.log && [ \"\$(stat -c %u gridmorph-batch.log)\" = 61001 ] && [ \"\$(find . -maxdepth 1 -name 'gridmorph-batch.*.log' -user 61002 | wc -l)\" -eq 1 ]"
  "a shared folder as another user: a record this user cannot read (umask 077) keeps a forced conversion's cube out of place^example calc; gridmorph-batch calc/dens.plt > /dev/null; chmod 600 calc/dens.cube.inputs; chmod 666 calc/dens.cube; chmod 777 . calc; chmod 755 ..; cp -p calc/dens.cube.inputs record.before^setpriv --reuid=61002 --regid=61000 --clear-groups gridmorph-batch --force calc/dens.plt^1^~FAILED calc/dens.plt \\(status 82\\): cannot write dens\\.cube\\.inputs, the record of what dens\\.cube is made from: the one there cannot be read \\(Permission denied\\): not put in place^[ \"\$(stat -c %u calc/dens.cube)\" = 0 ] && cmp -s record.before calc/dens.cube.inputs && cmp -s calc/dens.cube ../reference.cube"
  "a cube converted again keeps its access ACL: a colleague's grant and a denial^example calc; gridmorph-batch calc/dens.plt > /dev/null; setfacl -m u:61001:r-- calc/dens.cube calc/dens.cube.inputs; setfacl -m u:61002:--- calc/dens.cube^gridmorph-batch --force calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^getfacl -n calc/dens.cube | grep -qx 'user:61001:r--' && getfacl -n calc/dens.cube | grep -qx 'user:61002:---' && getfacl -n calc/dens.cube.inputs | grep -qx 'user:61001:r--' && cmp -s calc/dens.cube ../reference.cube"
  "a job log that cannot be opened (its folder missing) is said, and the files convert^examples 1 calc^GRIDMORPH_BATCH_LOG=missing/x.log gridmorph-batch calc/c1/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; no job log: missing/x.log: No such file or directory)^cmp -s calc/c1/dens.cube ../reference.cube && ! grep -q Traceback output.txt"
  # gridmorph ended by a signal: the signal and its usual cause, nothing from the half-written cube.
  "a plot file that grows during its conversion is said changed, and converts next time^example calc; head -c 20000 calc/dens.plt > part; tail -c +20001 calc/dens.plt > rest; mv part calc/dens.plt^GROW_FROM=\$PWD/rest GRIDMORPH=gridmorph-grows gridmorph-batch calc/dens.plt^1^FAILED calc/dens.plt (status 86): its plot file or coord changed during the conversion: not put in place (the next run converts it again)^[ ! -e calc/dens.cube ] && grep -q 'failed (status 86)' calc/dens.err && gridmorph-batch calc/dens.plt > /dev/null && cmp -s calc/dens.cube ../reference.cube"
  "standard output closed (>&-): the report lost is said on standard error^examples 2 calc^GRIDMORPH=false gridmorph-batch calc/*/dens.plt >&-^1^gridmorph-batch: cannot write the report to standard output (it was closed when the batch started); the job log gridmorph-batch.log holds each outcome^[ \"\$(wc -l < output.txt)\" -eq 1 ] && [ \"\$(grep -c '^failed' gridmorph-batch.log)\" -eq 2 ]"
  "gridmorph killed with SIGKILL (the out-of-memory killer)^example calc^GRIDMORPH=gridmorph-oom gridmorph-batch calc/dens.plt^1^FAILED calc/dens.plt (status 137): ended by SIGKILL (killed, often for lack of memory)^[ ! -e calc/dens.cube ]"
  "a plot file cut while gridmorph converts it (error 39) is reported and leaves no cube^example calc; uniform_plot calc/dens.plt^GRIDMORPH=gridmorph-cut gridmorph-batch calc/dens.plt^1^~FAILED calc/dens.plt \\(status 39\\): gridmorph: severe \\(39\\): error during read, unit 11, file /.*/dens\\.plt$^[ ! -e calc/dens.cube ] && grep -q 'failed (status 39)' calc/dens.err"
  "gridmorph over the file size limit (ulimit -f)^example calc^bash -c 'ulimit -f 512; exec gridmorph-batch calc/dens.plt'^1^FAILED calc/dens.plt (status 153): ended by SIGXFSZ (the file size limit, ulimit -f)^[ ! -e calc/dens.cube ]"
  "a doomed compressed output is never decompressed for a message^example calc; logging_stand_ins xz-log xz^GRIDMORPH=gridmorph-oom PATH=\$PWD/xz-log:\$PATH gridmorph-batch --compress xz calc/dens.plt^1^FAILED calc/dens.plt (status 137): ended by SIGKILL (killed, often for lack of memory)^! grep -q -- ' -d' xz-log/calls"
  "a compressor stops as soon as its conversion failed^example calc^GRIDMORPH=gridmorph-oom PATH=$work/slow-xz:\$PATH timeout 60 gridmorph-batch --compress xz calc/dens.plt^1^FAILED calc/dens.plt (status 137): ended by SIGKILL (killed, often for lack of memory)^-"
  # A compressed output: the compressor's framing around nothing is no cube.
  "an empty output compressed (gzip, xz, zstd framing around nothing) is no cube, nor up to date next time^example calc^for kind in gzip xz zstd; do GRIDMORPH=true gridmorph-batch --compress \$kind calc/dens.plt; GRIDMORPH=true gridmorph-batch --compress \$kind calc/dens.plt; done^1^FAILED calc/dens.plt (status 0): no output at all^[ \$(grep -cxF 'FAILED calc/dens.plt (status 0): no output at all' output.txt) -eq 6 ] && [ -z \"\$(find calc -name 'dens.cube*' ! -name '*.err')\" ] && [ -s calc/dens.cube.gz.err ] && [ -s calc/dens.cube.xz.err ] && [ -s calc/dens.cube.zst.err ]"
  # A compressor ended by a signal: it is named with the signal's usual cause; gridmorph, ended by SIGPIPE as its reader died, is not blamed.
  "a compressor killed with SIGKILL (the out-of-memory killer)^example calc^PATH=$work/killed-xz:\$PATH gridmorph-batch --compress xz calc/dens.plt^1^FAILED calc/dens.plt (status 83): xz ended by SIGKILL (killed, often for lack of memory)^[ -z \"\$(find calc -name 'dens.cube*' ! -name '*.err')\" ] && grep -q 'failed (status 83)' calc/dens.cube.xz.err"
  "a compressor over the file size limit (ulimit -f: xz, the gzip writer)^example calc^bash -c '(ulimit -f 100; gridmorph-batch --compress xz calc/dens.plt); (ulimit -f 300; gridmorph-batch --compress gzip calc/dens.plt)'^1^FAILED calc/dens.plt (status 83): xz ended by SIGXFSZ (the file size limit, ulimit -f)^grep -qxE 'FAILED calc/dens.plt \\(status 83\\): (igzip|libdeflate-gzip|pigz|gzip) ended by SIGXFSZ \\(the file size limit, ulimit -f\\)' output.txt && [ -z \"\$(find calc -name 'dens.cube*' ! -name '*.err')\" ]"
  "a failure whose compressor was stopped keeps NAME.cube.xz.err and no failed output^example calc^GRIDMORPH=gridmorph-late PATH=$work/slow-xz:\$PATH timeout 60 gridmorph-batch --compress xz calc/dens.plt^1^FAILED calc/dens.plt (status 1): failed after the cube^grep -q 'failed (status 1)' calc/dens.cube.xz.err && [ ! -e calc/dens.cube.xz.failed ]"
  # Limits of the machine that allow one conversion at a time fail no file.
  "a hard limit of 14 descriptors, one of them inherited (as a session may leave one), converts every file, one at a time^examples 10 calc^only-standard-streams bash -c 'exec 3< /dev/null; ulimit -n 14; exec gridmorph-batch calc/*/dens.plt'^0^converted 10, skipped 0, failed 0 (of 10; job log: gridmorph-batch.log)^-"
  "a hard limit of 16 descriptors, one of them inherited, with --compress gzip, xz and zstd converts every file^examples 10 calc^only-standard-streams bash -c 'exec 3< /dev/null; ulimit -n 16; for kind in gzip xz zstd; do gridmorph-batch --compress \$kind calc/*/dens.plt || exit; done'^0^converted 10, skipped 0, failed 0 (of 10; job log: gridmorph-batch.log)^[ \"\$(find calc -name 'dens.cube.*' ! -name '*.inputs' | wc -l)\" -eq 30 ]"
  "a limit of 8 descriptors, which allows no conversion, is named as such, the batch's own failure record known as its own^example calc; echo text > calc/dens.plt; gridmorph-batch calc/dens.plt > /dev/null || true^bash -c 'ulimit -n 8; exec only-standard-streams gridmorph-batch calc/dens.plt'^1^FAILED calc/dens.plt (status 84): cannot start gridmorph: the descriptor limit (ulimit -n 8) allows no more files [no dens.err written: the descriptor limit (ulimit -n 8) allows no more files]^! grep -q \"not the batch's own\" output.txt && grep -q 'failed (status 2)' calc/dens.err"
  "the lowest descriptor limit at which one file converts alone converts every file (one at a time), none left to the first^examples 6 calc^converts_all_where_one_does '' calc/*/dens.plt^0^converted 6, skipped 0, failed 0 (of 6; job log: gridmorph-batch.log)^[ -z \"\$(find calc -name dens.err)\" ]"
  "the lowest descriptor limit at which one file converts alone, three descriptors inherited, converts every file^examples 6 calc^INHERITED='exec 3< /dev/null 4< /dev/null 5< /dev/null' converts_all_where_one_does '' calc/*/dens.plt^0^converted 6, skipped 0, failed 0 (of 6; job log: gridmorph-batch.log)^[ -z \"\$(find calc -name '*.err')\" ]"
  "under every descriptor limit too low for one conversion, a failure says no dens.err was written exactly where none was, and calls no fresh cube stale^examples 2 calc; gridmorph-batch calc/*/dens.plt > /dev/null^records_said_truly calc/c1/dens.plt calc/c2/dens.plt^0^-^-"
  "standard output closed early under a limit of 8 descriptors: said on standard error, no traceback^examples 2 calc^{ await closed && bash -c 'ulimit -n 8; exec only-standard-streams gridmorph-batch calc/*/dens.plt'; } 2> errors.txt | { exec 0<&-; touch closed; }; cat errors.txt^0^gridmorph-batch: cannot write the report to standard output (Broken pipe); the job log gridmorph-batch.log holds each outcome^! grep -q Traceback output.txt && [ \"\$(grep -c '^failed' gridmorph-batch.log)\" -eq 2 ]"
  "160 places under a limit of 40 descriptors, with --compress gzip^examples 40 calc^bash -c 'ulimit -n 40; exec env SLURM_CPUS_PER_TASK=160 $(array_task 0 0) gridmorph-batch --compress gzip calc/*/dens.plt'^0^converted 40, skipped 0, failed 0 (of 40; job log: gridmorph-batch.42_0.log)^-"
  "a process limit of two (ulimit -u 2) as another user^examples 6 calc; chown -R nobody .; chmod 755 ..^setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c 'ulimit -u 2; exec gridmorph-batch calc/*/dens.plt'^0^converted 6, skipped 0, failed 0 (of 6; job log: gridmorph-batch.log)^-"
  "a process limit that allows no conversion is said as such^examples 2 calc; chown -R nobody .; chmod 755 ..^setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c 'ulimit -u 1; exec gridmorph-batch calc/c1/dens.plt'^1^FAILED calc/c1/dens.plt (status 84): cannot start gridmorph: the process limit (ulimit -u 1) allows no more processes^-"
  # A full file system, a folder without file locks.
  "a full file system with room for the cube but not its record: no cube stands without its record, and the failure says so^example calc; direct_conversion calc/dens.plt cube; full_but disk \$(stat -c %s cube) calc^gridmorph-batch disk/calc/dens.plt^1^FAILED disk/calc/dens.plt (status 82): cannot write dens.cube.inputs, the record of what dens.cube is made from: No space left on device: not put in place [no dens.err written: cannot write it: No space left on device]^[ ! -e disk/calc/dens.cube ] && [ -z \"\$(ls disk/calc | grep partial)\" ]"
  "a cube without its record beside a failure is not called stale (whether it is cannot be told)^example calc; gridmorph-batch calc/dens.plt > /dev/null; rm calc/dens.cube.inputs^GRIDMORPH=false gridmorph-batch --force calc/dens.plt^1^FAILED calc/dens.plt (status 1): (no message) [whether dens.cube is up to date cannot be told: it has no record dens.cube.inputs]^cmp -s calc/dens.cube ../reference.cube"
  "a folder that allows no file locks (flock: No locks available) converts nothing, each file and the job log said so^examples 2 calc; no_locks_library no-locks.so^LD_PRELOAD=\$PWD/no-locks.so gridmorph-batch calc/*/dens.plt^1^FAILED calc/c1/dens.plt (status 88): the folder allows no file locks (No locks available), which keep other runs off the batch's temporary files: not converted [no dens.err written: the folder allows no file locks (No locks available)]^grep -qxF 'converted 0, skipped 0, failed 2 (of 2; no job log: gridmorph-batch.log: the folder allows no file locks (No locks available))' output.txt && [ -z \"\$(find calc -name 'dens.cube*')\" ]"
  # coord: checked by the batch, never created.
  "a missing coord^example calc; rm calc/coord^gridmorph-batch calc/dens.plt^1^FAILED calc/dens.plt (status 87): coord not found^[ ! -e calc/coord ]"
  "a dangling coord link^example calc; mkdir elsewhere; ln -sfn ../elsewhere/coord calc/coord^gridmorph-batch calc/dens.plt^1^FAILED calc/dens.plt (status 87): coord not found (a symbolic link to a missing file)^[ ! -e elsewhere/coord ]"
  "a folder named coord^example calc; rm calc/coord; mkdir calc/coord^gridmorph-batch calc/dens.plt^1^FAILED calc/dens.plt (status 87): coord unreadable: not a regular file^-"
  # Freshness by what the inputs are, not by clock order.
  "cp -p of a sibling calculation's plot file of the same size and time (whole seconds, as a default tar gives) converts again^example calc; example sibling; printf x | dd of=sibling/dens.plt bs=1 seek=5000 conv=notrunc status=none; touch -d '2026-01-01 10:00:00' calc/dens.plt sibling/dens.plt; gridmorph-batch calc/dens.plt > /dev/null; cp -p sibling/dens.plt calc/dens.plt; direct_conversion sibling/dens.plt sibling.cube^gridmorph-batch calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^cmp -s calc/dens.cube sibling.cube"
  "a sibling's plot file of the same size and nanosecond time moved over the input (mv) converts again^example calc; example sibling; printf x | dd of=sibling/dens.plt bs=1 seek=5000 conv=notrunc status=none; touch -d '2026-01-01 10:00:00.123456789' calc/dens.plt sibling/dens.plt; gridmorph-batch calc/dens.plt > /dev/null; direct_conversion sibling/dens.plt sibling.cube; mv sibling/dens.plt calc/dens.plt^gridmorph-batch calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^cmp -s calc/dens.cube sibling.cube"
  "a copy of the tree with rsync -a^example calc; gridmorph-batch calc/dens.plt > /dev/null; rsync -a calc/ copy/^gridmorph-batch copy/dens.plt^0^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "a copy found up to date by its content gets a record of its own status (the next run reads nothing)^example calc; gridmorph-batch calc/dens.plt > /dev/null; cp -a calc copy^gridmorph-batch copy/dens.plt^0^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)^grep -q \"^plot [0-9]* [0-9]* \$(stat -c %i copy/dens.plt) \" copy/dens.cube.inputs && grep -q \"^coord [0-9]* [0-9]* \$(stat -c %i copy/coord) \" copy/dens.cube.inputs"
  "a shared group folder as another user: cubes whose records another user's umask 077 made unreadable are neither stale nor failed^examples 2 calc; chgrp -R 61000 .; chmod -R g+w .; chmod 2775 . calc calc/*; chmod 755 ..; setpriv --reuid=61001 --regid=61000 --clear-groups bash -c 'umask 077; gridmorph-batch calc/*/dens.plt' > /dev/null^setpriv --reuid=61002 --regid=61000 --clear-groups bash -c 'umask 002; gridmorph-batch calc/*/dens.plt'^1^NOT CONVERTED calc/c1/dens.plt: whether dens.cube is up to date cannot be told: its record dens.cube.inputs cannot be read (Permission denied)^! grep -q 'FAILED\\|stale' output.txt && [ \"\$(grep -c 'cannot be told' output.txt)\" -eq 2 ] && setpriv --reuid=61001 --regid=61000 --clear-groups gridmorph-batch calc/*/dens.plt | grep -qx 'converted 0, skipped 2, failed 0 (of 2; job log: gridmorph-batch.log)'"
  "a shared group folder as another user: a cube converted again under umask 077 keeps its record as readable as the cube^examples 2 calc; chgrp -R 61000 .; chmod -R g+w .; chmod 2775 . calc calc/*; chmod 755 ..; setpriv --reuid=61001 --regid=61000 --clear-groups bash -c 'umask 002; gridmorph-batch calc/*/dens.plt; umask 077; gridmorph-batch --force calc/*/dens.plt' > /dev/null^setpriv --reuid=61002 --regid=61000 --clear-groups bash -c 'umask 002; gridmorph-batch calc/*/dens.plt'^0^~converted 0, skipped 2, failed 0 \\(of 2; job log: gridmorph-batch\\.[0-9]+\\.log\\)\$^[ \"\$(stat -c %a calc/c1/dens.cube.inputs)\" = 664 ]"
  "a shared group folder as another user: another user's failure record that umask 077 made unreadable is named, after a success and in a failure^examples 1 calc; rm calc/c1/coord; chgrp -R 61000 .; chmod -R g+w .; chmod 2775 . calc calc/*; chmod 755 ..; setpriv --reuid=61001 --regid=61000 --clear-groups bash -c 'umask 077; gridmorph-batch calc/*/dens.plt' > /dev/null || true; cp ../reference/coord calc/c1/coord^setpriv --reuid=61002 --regid=61000 --clear-groups bash -c 'umask 002; gridmorph-batch calc/*/dens.plt'^0^CONVERTED calc/c1/dens.plt: dens.err is left: it cannot be read (Permission denied)^cmp -s calc/c1/dens.cube ../reference.cube && echo text > calc/c1/dens.plt && ! setpriv --reuid=61002 --regid=61000 --clear-groups bash -c 'umask 002; gridmorph-batch calc/*/dens.plt' > again.txt && grep -qF '[no dens.err written: the one there cannot be read (Permission denied)]' again.txt && ! grep -q \"not the batch's own\" again.txt"
  "chmod -R g+w of the tree^example calc; gridmorph-batch calc/dens.plt > /dev/null; chmod -R g+w calc^gridmorph-batch calc/dens.plt^0^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "chgrp of the inputs^example calc; gridmorph-batch calc/dens.plt > /dev/null; chgrp daemon calc/dens.plt calc/coord^gridmorph-batch calc/dens.plt^0^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "a copy of the tree with cp -a^example calc; gridmorph-batch calc/dens.plt > /dev/null; cp -a calc copy^gridmorph-batch copy/dens.plt^0^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "a tar --format=posix round trip (nanosecond times)^example calc; touch -d '2026-01-01 10:00:00.123456789' calc/dens.plt; gridmorph-batch calc/dens.plt > /dev/null; tar --format=posix -cf tree.tar calc; mkdir back; tar -xf tree.tar -C back^gridmorph-batch back/calc/dens.plt^0^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "a default tar round trip (whole seconds) converts again, as the man page says^example calc; touch -d '2026-01-01 10:00:00.123456789' calc/dens.plt; gridmorph-batch calc/dens.plt > /dev/null; tar -cf tree.tar calc; mkdir back; tar -xf tree.tar -C back^gridmorph-batch back/calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "a hard-link snapshot (cp -al) beside the tree^example calc; gridmorph-batch calc/dens.plt > /dev/null; cp -al calc snapshot^gridmorph-batch calc/dens.plt snapshot/dens.plt^0^converted 0, skipped 2, failed 0 (of 2; job log: gridmorph-batch.log)^-"
  "the folder moved with its cube (mv)^example calc; gridmorph-batch calc/dens.plt > /dev/null; mv calc moved^gridmorph-batch moved/dens.plt^0^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "touch of the cube^example calc; gridmorph-batch calc/dens.plt > /dev/null; touch calc/dens.cube^gridmorph-batch calc/dens.plt^0^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "a plot file dated in the future^example calc; touch -d '+1 day' calc/dens.plt; gridmorph-batch calc/dens.plt > /dev/null^gridmorph-batch calc/dens.plt^0^converted 0, skipped 1, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "a cube dated in the future beside a replaced plot file of equal size^example calc; gridmorph-batch calc/dens.plt > /dev/null; touch -d '+1 day' calc/dens.cube; cp calc/dens.plt other.plt; printf x | dd of=other.plt bs=1 seek=100 conv=notrunc status=none; cp other.plt calc/dens.plt^gridmorph-batch calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "an older plot file moved over the input (mv)^example calc; cp calc/dens.plt old.plt; touch -d '-1 day' old.plt; gridmorph-batch calc/dens.plt > /dev/null; mv old.plt calc/dens.plt^gridmorph-batch calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "a newer plot file copied over with its time (cp -p)^example calc; gridmorph-batch calc/dens.plt > /dev/null; cp calc/dens.plt new.plt; touch -d '+1 hour' new.plt; cp -p new.plt calc/dens.plt^gridmorph-batch calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "coord linked to another file (ln -sfn)^example calc; cp calc/coord other.coord; touch -d '-1 day' other.coord; gridmorph-batch calc/dens.plt > /dev/null; ln -sfn ../other.coord calc/coord^gridmorph-batch calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  "coord edited^example calc; gridmorph-batch calc/dens.plt > /dev/null; echo '# a note' >> calc/coord^gridmorph-batch calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^-"
  # The CPUs an array task was given.
  "an array task of two CPUs without SLURM_CPUS_PER_TASK runs two at once^examples 2 calc; mkdir pair^PAIR_DIR=\$PWD/pair GRIDMORPH=gridmorph-pair env $(array_task 0 0) SLURM_NTASKS=2 SLURM_CPUS_ON_NODE=2 taskset -c 0,1 gridmorph-batch calc/*/dens.plt^0^converted 2, skipped 0, failed 0 (of 2; job log: gridmorph-batch.42_0.log)^[ \"\$(grep -c together pair/seen)\" -eq 2 ]"
  # What a name, an empty list, a typing error, an old Python, a kill and a requeue give.
  "a folder given as a name (calc/, as tab completion gives it)^example calc^gridmorph-batch calc/^1^FAILED calc/ (status 80): a directory, not a plot file^-"
  "an empty list^-^gridmorph-batch - < /dev/null^2^gridmorph-batch: no plot file listed^-"
  "a mistyped option^example calc^gridmorph-batch --forse calc/dens.plt^2^gridmorph-batch: unknown option --forse (see --help)^[ \"\$(wc -l < output.txt)\" -eq 1 ]"
  "Python older than 3.9^example calc^$(printf %q "$python38") $batch calc/dens.plt^2^-^[ \"\$(wc -l < output.txt)\" -eq 1 ] && grep -q '3\\.9' output.txt && ! grep -q Traceback output.txt"
  "kill -9 of the batch alone ends its gridmorph^examples 2 calc^children_end_with_the_batch calc/*/dens.plt^0^-^-"
  "kill -9 of the batch alone ends its gridmorph and compressors^examples 2 calc^children_end_with_the_batch --compress xz calc/*/dens.plt^0^-^-"
  "a requeued array task keeps the first attempt's job log^example calc; env $(array_task 0 0) gridmorph-batch calc/dens.plt > /dev/null; cp gridmorph-batch.42_0.log first.log^env $(array_task 0 0) SLURM_RESTART_COUNT=1 gridmorph-batch --force calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.42_0.restart1.log)^cmp -s first.log gridmorph-batch.42_0.log"
  # gzip at the speed of the machine, read by every gzip reader.
  "--compress gzip uses the fastest gzip writer installed (igzip)^example calc; logging_stand_ins gz igzip libdeflate-gzip pigz gzip^PATH=\$PWD/gz:\$PATH gridmorph-batch --compress gzip calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^grep -q '^igzip ' gz/calls && zcat calc/dens.cube.gz | cmp -s - ../reference.cube"
  "a gzip level the user picks (gzip:9)^example calc; logging_stand_ins gz igzip libdeflate-gzip pigz gzip^PATH=\$PWD/gz:\$PATH gridmorph-batch --compress gzip:9 calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^grep -q ' -9' gz/calls && zcat calc/dens.cube.gz | cmp -s - ../reference.cube"
  "every gzip reader opens the default gzip cube (zcat, Python's gzip, ASE, Open Babel)^example calc^gridmorph-batch --compress gzip calc/dens.plt^0^converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)^gzip_readers_agree calc/dens.cube.gz"
)

# Whether the cube $1 reads back through every gzip reader installed.
gzip_readers_agree() {
  zcat "$1" | cmp -s - ../reference.cube || { echo "zcat differs"; return 1; }
  /usr/bin/python3 -c 'import gzip, sys; sys.exit(gzip.open(sys.argv[1]).read() != open(sys.argv[2], "rb").read())' \
    "$1" ../reference.cube || { echo "Python's gzip differs"; return 1; }
  if /usr/bin/python3 -c 'import ase.io' 2> /dev/null; then
    [ "$(/usr/bin/python3 -c 'import ase.io, sys; print(ase.io.read(sys.argv[1]).get_chemical_formula())' "$1")" = H2O ] ||
      { echo "ASE does not read it"; return 1; }
  fi
  if command -v obabel > /dev/null; then
    [ "$(obabel -icube "$1" -oxyz 2> /dev/null | head -n 1)" = 3 ] || { echo "Open Babel does not read it"; return 1; }
  fi
}

# Rows that need what this machine may not have: root (another user's
# limits), two processors, Python 3.8, igzip, the fault-injection library.
skipped_row() {
  case $1 in
    *"as another user"* | *"allows no conversion"* | *"cannot be read"*) [ "$(id -u)" -eq 0 ] || { echo "needs root"; return 0; } ;;
    *"two CPUs"*) [ "$(nproc)" -ge 2 ] || { echo "needs two processors"; return 0; } ;;
    *"Python older"*) [ -n "$python38" ] ||
        { echo "needs Python 3.8: none on the PATH nor in ${PYENV_ROOT:-$HOME/.pyenv}/versions${not_python38[*]:+ (no Python 3.8 that runs: ${not_python38[*]})}"; return 0; } ;;
    *igzip*) command -v igzip > /dev/null || { echo "needs igzip (apt-get install isal)"; return 0; } ;;
    *"rsync -a"*) command -v rsync > /dev/null || { echo "needs rsync (apt-get install rsync)"; return 0; } ;;
    *"access ACL"*) command -v setfacl > /dev/null || { echo "needs setfacl (apt-get install acl)"; return 0; } ;;
    *"cut while"*) [ -f "$injection" ] || { echo "needs the fault-injection library (GRIDMORPH_FAULT_INJECTION)"; return 0; } ;;
    *"full file system"*) tmpfs_mounts || { echo "cannot mount a tmpfs here (needs root)"; return 0; } ;;
    *"no file locks"*) command -v cc > /dev/null || { echo "needs a C compiler (cc) for its LD_PRELOAD library"; return 0; } ;;
  esac
  return 1
}

run_rows rows
echo "every row held: lists, failure records, signals, limits, coord, freshness, CPUs, names, kills, requeues and gzip"
