#!/usr/bin/env bash
# Runs side by side and interruptions: two runs over one tree at once (the
# first one's conversions held until the second has ended, so that each
# converts while the other sweeps and renames) end with
# every cube right and no false failure; a temporary file a live run holds
# stays, a dead run's goes; SIGTERM part-way (to the whole process group, as
# Slurm and a terminal send it, or to the batch alone) stops the
# conversions, leaves no temporary file, and reports each file not done
# once, then the counts.  A grid gridmorph converts with two threads takes
# two of the batch's places, and each conversion runs on as many processors
# of the batch's as it takes places, shared with no other conversion.
#   check_side_by_side.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"
example plain
direct_conversion plain/dens.plt reference.cube
cat > bin/gridmorph-slow <<EOF
#!/bin/sh
sleep \${SLOW_SECONDS:-2}
exec "$binary" "\$@"
EOF
chmod +x bin/gridmorph-slow

# Every cube equal to the reference, no temporary name left: $1 what is
# checked, $2... the folders.
check_tree() {
  local what=$1 folder
  shift
  for folder in "$@"; do
    cmp -s reference.cube "$folder/dens.cube" || fail "$what: $folder/dens.cube is missing or wrong"
  done
  ! temporaries_in "$@" || fail "$what: temporary files are left"
}

# --- two runs at once ---------------------------------------------------------
# The first run's conversions write down that they started, then wait for
# the gate, opened once the second run has ended.
cat > bin/gridmorph-gated <<EOF
#!/bin/sh
echo started >> "$work/gated.txt"
await "$work/gate"
exec "$binary" "\$@"
EOF
chmod +x bin/gridmorph-gated
for ((i = 1; i <= 4; i++)); do example "tree/w$i"; done
GRIDMORPH=gridmorph-gated gridmorph-batch tree/w*/dens.plt > runA.txt 2>&1 &
slow_run=$!
wait_until test -s gated.txt || fail "two runs at once: the first run started no conversion"
status_b=0
gridmorph-batch tree/w*/dens.plt > runB.txt 2>&1 || status_b=$?
touch gate
status_a=0
wait "$slow_run" || status_a=$?
cat runA.txt runB.txt
[ "$status_a" -eq 0 ] && [ "$status_b" -eq 0 ] || fail "two runs at once: statuses $status_a and $status_b"
! grep -q FAILED runA.txt runB.txt || fail "two runs at once: a false failure"
check_tree "two runs at once" tree/w*
# One folder, one log name: the second run writes a log of its own, named
# in its summary, and each log holds its run's four outcomes.
grep -qx 'converted 4, skipped 0, failed 0 (of 4; job log: gridmorph-batch.log)' runA.txt ||
  fail "two runs at once: the first run's summary does not name its log"
log_b=$(sed -n 's/^converted 4, skipped 0, failed 0 (of 4; job log: \(gridmorph-batch\.[0-9]*\.log\))$/\1/p' runB.txt)
[ -n "$log_b" ] || fail "two runs at once: the second run's summary does not name a log of its own"
for log in gridmorph-batch.log "$log_b"; do
  [ "$(grep -c '^converted	0	' "$log")" -eq 4 ] || { cat "$log"; fail "two runs at once: $log does not hold its run's outcomes"; }
done

# --- a plot file changed during its conversion -----------------------------------
# other.plt: the example with some values changed (another cube); the
# wrapper holds gridmorph's output back until the test has made its change,
# so that the plot file is replaced after gridmorph read it and before the
# batch puts the cube in place.
python3 - "$source/examples/water.plt" other.plt <<'PYTHON'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
for i in range(400000, 400400, 4):
    data[i + 3] ^= 1
open(sys.argv[2], 'wb').write(data)
PYTHON
example changed/ref && cp other.plt changed/ref/dens.plt
direct_conversion changed/ref/dens.plt other-reference.cube
cat > bin/gridmorph-held <<EOF
#!/bin/sh
out=\$(mktemp)
"$binary" "\$@" > "\$out"
status=\$?
touch "$work/gridmorph-ended"
await "$work/plot-changed"
cat "\$out"
rm -f "\$out"
exit \$status
EOF
chmod +x bin/gridmorph-held
# case | what runs while the slowed run converts the old plot file
changes=("replaced during the conversion|cp other.plt changed/\$case/dens.plt"
         "replaced, then converted by a second run|cp other.plt changed/\$case/dens.plt && GRIDMORPH_BATCH_LOG=second.log gridmorph-batch changed/\$case/dens.plt > second.txt")
for index in "${!changes[@]}"; do
  entry=${changes[index]}
  name=${entry%%|*} how=${entry#*|} case=c$index
  example "changed/$case"
  rm -f gridmorph-ended plot-changed
  GRIDMORPH=gridmorph-held GRIDMORPH_BATCH_LOG=slowed.log gridmorph-batch "changed/$case/dens.plt" > slowed.txt 2>&1 &
  slowed=$!
  await gridmorph-ended || fail "$name: gridmorph did not end"
  eval "$how" || fail "$name: the change failed"
  touch plot-changed
  wait "$slowed" || true
  cat slowed.txt
  grep -q "^FAILED changed/$case/dens.plt (status 86): its plot file or coord changed" slowed.txt ||
    fail "$name: the slowed run did not report the change"
  gridmorph-batch "changed/$case/dens.plt" > after.txt || { cat after.txt; fail "$name: the run after failed"; }
  cmp -s other-reference.cube "changed/$case/dens.cube" || fail "$name: the cube is not the new plot file's"
done

# --- a live run's temporary file stays, a dead run's goes -----------------------
touch -d '-1 min' tree/w1/dens.cube
echo "a dead run's" > tree/w1/dens.cube.partial-gridmorph-batch-deadhost-1-1
echo "a live run's" > tree/w1/dens.cube.partial-gridmorph-batch-livehost-2-1
# A live run holds its lock (flock) for as long as the file has its name:
# here a process that takes the lock, says so, and holds it until killed.
python3 -c 'import fcntl, signal, sys; f = open(sys.argv[1]); fcntl.flock(f, fcntl.LOCK_EX); print("locked", flush=True)
signal.pause()' tree/w1/dens.cube.partial-gridmorph-batch-livehost-2-1 > holder.txt &
holder=$!
cleanup_steps+=("kill $holder 2> /dev/null")
wait_until grep -qx locked holder.txt || fail "the live run's stand-in took no lock"
gridmorph-batch tree/w1/dens.plt > sweep.txt || { cat sweep.txt; fail "the sweep run failed"; }
[ ! -e tree/w1/dens.cube.partial-gridmorph-batch-deadhost-1-1 ] || fail "a dead run's temporary file was not removed"
[ -e tree/w1/dens.cube.partial-gridmorph-batch-livehost-2-1 ] || fail "a live run's temporary file was removed"
kill "$holder"
wait "$holder" 2> /dev/null || true
rm tree/w1/dens.cube.partial-gridmorph-batch-livehost-2-1

# --- places: a grid gridmorph helps with a second thread takes two ---------------
# 128^3 values (2^21, over the 2^20 from which gridmorph uses a second
# thread with two processors) beside the example (2^17 values); every start
# and end is written down to see what ran at once.
python3 - <<'PYTHON'
import os, struct
n = 128
header = struct.pack('<5i', 3, 101, n, n, n) + struct.pack('<6f', -4.0, 4.0, -4.0, 4.0, -4.0, 4.0)
values = struct.pack('<4096f', *[(i % 97) * 0.01 for i in range(4096)]) * (n * n * n // 4096)
for k in (1, 2, 3):
    os.makedirs(f'places/big{k}')
    with open(f'places/big{k}/dens.plt', 'wb') as plot:
        plot.write(header + values)
PYTHON
for k in 1 2 3; do cp "$source/examples/coord" "places/big$k/coord"; done
for k in 1 2 3 4; do example "places/small$k"; done
cat > bin/gridmorph-timed <<EOF
#!/bin/sh
processors=\$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))')
echo "start \${PWD##*/} \$(date +%s.%N) \$processors" >> "$work/places.txt"
sleep 0.3
"$binary" "\$@"
status=\$?
echo "end \${PWD##*/} \$(date +%s.%N) -" >> "$work/places.txt"
exit \$status
EOF
chmod +x bin/gridmorph-timed
GRIDMORPH=gridmorph-timed taskset -c 0,1 gridmorph-batch places/{big1,small1,big2,small2,big3,small3,small4}/dens.plt \
  > places-report.txt || { cat places-report.txt; fail "places: the batch failed"; }
python3 - places.txt <<'PYTHON' || fail "places: a helped grid ran beside another conversion, small ones never two at once, or a conversion ran on other processors than its share"
import sys
events = sorted((float(t), kind, name, cpus) for kind, name, t, cpus in (line.split() for line in open(sys.argv[1])))
running, most_small = {}, 0
for _, kind, name, cpus in events:
    if kind == 'end':
        running.pop(name, None)
        continue
    running[name] = set(cpus.split(','))
    if any(n.startswith('big') for n in running) and len(running) > 1:
        sys.exit(f'{sorted(running)} ran at once')
    if len(running[name]) != (2 if name.startswith('big') else 1):
        sys.exit(f'{name} ran on processors {cpus}: not as many as its places')
    if any(running[name] & held for other, held in running.items() if other != name):
        sys.exit(f'{name} shared processors with another conversion running: {running}')
    most_small = max(most_small, len(running))
sys.exit(0 if most_small == 2 else f'at most {most_small} small conversions at once on two processors')
PYTHON

# --- SIGTERM part-way -----------------------------------------------------------
count=10
cubes_at_least() { [ "$(count_files stop/*/dens.cube)" -ge "$1" ]; }
session_gone() { ! pgrep -s "$1" > /dev/null; }
for ((i = 1; i <= count; i++)); do example "stop/c$i"; done
# where the signal goes | how it is sent
targets=("the whole process group|kill -TERM -- -\$leader" "the batch alone|kill -TERM \$leader")
for entry in "${targets[@]}"; do
  target=${entry%%|*} how=${entry#*|}
  rm -f stop/*/dens.cube
  # On two processors, so that the conversions run a few at a time and the
  # signal comes part-way (with a place for each, all would end together).
  GRIDMORPH=gridmorph-slow SLOW_SECONDS=0.4 setsid taskset -c 0,1 gridmorph-batch stop/c*/dens.plt > stopped.txt 2>&1 &
  leader=$!
  wait_until cubes_at_least 2 || true  # the check below tells a batch that ended first
  eval "$how"
  status=0
  wait "$leader" || status=$?
  cat stopped.txt
  [ "$status" -eq 143 ] || fail "$target: status $status, expected 143 (128 + SIGTERM)"
  WAIT_SECONDS=5 wait_until session_gone "$leader" || true
  ! pgrep -a -s "$leader" || fail "$target: processes of the stopped batch are still running"
  cubes=$(count_files stop/*/dens.cube)
  [ "$cubes" -lt "$count" ] || fail "$target: the batch ended before the signal"
  ! temporaries_in stop/* || fail "$target: temporary files are left"
  for ((i = 1; i <= count; i++)); do
    if [ -e "stop/c$i/dens.cube" ]; then
      cmp -s reference.cube "stop/c$i/dens.cube" || fail "$target: stop/c$i/dens.cube is wrong"
      ! grep -q "stop/c$i/dens.plt" stopped.txt || fail "$target: a converted file is reported"
    else
      [ "$(grep -cx "NOT CONVERTED stop/c$i/dens.plt: interrupted" stopped.txt)" -eq 1 ] ||
        fail "$target: stop/c$i/dens.plt is not reported once as not converted"
    fi
  done
  grep -qx "converted $cubes, skipped 0, failed 0, not converted $((count - cubes)) (of $count; job log: gridmorph-batch.log)" stopped.txt ||
    fail "$target: no summary, or a wrong one"
  [ "$(grep -c . gridmorph-batch.log)" -eq $((count + 1)) ] || fail "$target: the job log does not hold every outcome"
  gridmorph-batch stop/c*/dens.plt > resumed.txt || { cat resumed.txt; fail "$target: the resumed run failed"; }
  grep -qx "converted $((count - cubes)), skipped $cubes, failed 0 (of $count; job log: gridmorph-batch.log)" resumed.txt ||
    { cat resumed.txt; fail "$target: the resumed run did not convert exactly the rest"; }
  check_tree "$target, resumed" stop/c*
done
# SIGTERM while the list is still coming (a slow find): the names read so
# far are reported not converted, then the counts.  The list's writer
# says when the batch has read the names written (the pipe is empty), and
# keeps the list open until the batch has gone.
rm -f stop/*/dens.cube
python3 -c '
import fcntl, os, select, struct, sys, termios, time
os.write(1, b"".join(os.fsencode(name) + b"\0" for name in sys.argv[1:]))
deadline = time.monotonic() + 60
while struct.unpack("i", fcntl.ioctl(1, termios.FIONREAD, bytes(4)))[0] and time.monotonic() < deadline:
    select.select([], [], [], 0.05)
open("names-read", "w").close()
waiting = select.poll()
waiting.register(1, 0)
waiting.poll(60000)' stop/c1/dens.plt stop/c2/dens.plt |
  gridmorph-batch -0 - > reading.txt 2>&1 &
reader=$!
await names-read || fail "SIGTERM while reading the list: the batch did not read the names"
kill -TERM "$reader"
status=0
wait "$reader" || status=$?
cat reading.txt
[ "$status" -eq 143 ] || fail "SIGTERM while reading the list: status $status"
grep -qx 'converted 0, skipped 0, failed 0, not converted 2 (of 2; job log: gridmorph-batch.log)' reading.txt ||
  fail "SIGTERM while reading the list: not the names read so far reported, then the counts"

echo "two runs at once converted every cube right; SIGTERM part-way left no temporary file and reported the rest"
