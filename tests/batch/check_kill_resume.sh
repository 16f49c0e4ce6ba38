#!/usr/bin/env bash
# Batches killed part-way, then resumed: a batch of 24 grids is killed with
# kill -9, once its process group as a shell's job control does, once every
# process of it at the same moment as a scheduler or a lost node does.  The
# kill lands on an event, not on a time: the killed runs convert with a
# stand-in that converts the grids before a mark and holds the others
# half-written, so that the kill finds finished cubes and conversions under
# way on any machine, however fast.  No NAME.cube may then differ from a
# direct conversion; a last run must convert exactly the rest, report the
# others as skipped and remove what the killed runs left under temporary
# names.
#   check_kill_resume.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"
count=24

# 160^3 values each (16 MB plot files), each grid different.
python3 - "$count" <<'PYTHON'
import os, struct, sys
n = 160
header = struct.pack('<5i', 3, 101, n, n, n) + struct.pack('<6f', -4.0, 4.0, -4.0, 4.0, -4.0, 4.0)
block = struct.pack('<4096f', *[(i * 0.37 % 7.1) * 10.0 ** (i % 13 - 6) for i in range(4096)])
values = block * (n * n * n // 4096)
for k in range(int(sys.argv[1])):
    os.makedirs(f'grids/calc{k}')
    with open(f'grids/calc{k}/dens.plt', 'wb') as plot:
        plot.write(header + struct.pack('<f', k + 0.5) + values[4:])
PYTHON
for ((k = 0; k < count; k++)); do cp "$source/examples/coord" "grids/calc$k/coord"; done
ls grids/*/dens.plt > plots.txt

# gridmorph for the killed runs: in a calculation directory holding the
# file "hold" it writes the cube's first 300 000 bytes, notes that in
# held/started.PID and waits for held/release, which never comes (the
# batch is killed first); elsewhere it converts.  It execs what waits, so
# that the batch's own child is what the kill must end.
held=$work/held
mkdir "$held"
cat > bin/gridmorph-held <<SCRIPT
#!/bin/bash
if [ -e hold ]; then
  "$binary" "\$@" | head -c 300000
  touch "$held/started.\$\$"
  exec await "$held/release"
fi
exec "$binary" "\$@"
SCRIPT
chmod +x bin/gridmorph-held

count_files() { local files=("$@"); [ -e "${files[0]}" ] && echo ${#files[@]} || echo 0; }
cubes() { count_files grids/*/dens.cube; }
# Whether exactly $1 cube files exist and a held conversion has begun.
held_at() { [ "$(cubes)" -eq "$1" ] && [ "$(count_files "$held"/started.*)" -ge 1 ]; }
# Starts a batch in a session of its own that converts the first $1 grids
# of its list and holds the rest, waits until their cubes exist and a held
# conversion has begun, then kills with signal 9 what $2 names: "group" or
# "session".
start_and_kill() {
  local plot place=0
  while IFS= read -r plot; do
    place=$((place + 1))
    if [ "$place" -le "$1" ]; then rm -f "$(dirname "$plot")/hold"; else touch "$(dirname "$plot")/hold"; fi
  done < plots.txt
  rm -f "$held"/started.*
  GRIDMORPH=gridmorph-held setsid gridmorph-batch - < plots.txt > killed.out 2>&1 &
  local leader=$!
  wait_until held_at "$1" || { cat killed.out; fail "the batch did not reach $1 cube files and a held conversion"; }
  ps -o stat= -p "$leader" | grep -qv Z || { cat killed.out; fail "the batch ended before it could be killed"; }
  case $2 in
    group) kill -9 -- "-$leader" ;;
    session) pkill -9 -s "$leader" || true ;;
  esac
  { wait "$leader"; } 2> /dev/null || true
  # Whatever the kill did not reach must end by itself, soon.
  for ((try = 0; try < 100; try++)); do
    pgrep -s "$leader" > /dev/null || break
    sleep 0.1
  done
  ! pgrep -a -s "$leader" || fail "processes of the killed batch are still running"
}

start_and_kill 3 group
after_group_kill=$(cubes)
echo "killed the process group with $after_group_kill of $count cube files written"
start_and_kill 6 session
done_before=$(cubes)
leftovers=$(count_files grids/*/dens.cube.partial-*)
echo "killed every process with $done_before of $count cube files written, $leftovers left half-written"
rm -f grids/*/hold
md5sum grids/*/dens.cube > before_resume.md5

status=0
gridmorph-batch - < plots.txt > resumed.out 2>&1 || status=$?
cat resumed.out
[ "$status" -eq 0 ] || fail "the resumed batch ended with status $status"
grep -qx "converted $((count - done_before)), skipped $done_before, failed 0 (of $count; job log: gridmorph-batch.log)" resumed.out ||
  fail "the resumed batch did not convert exactly the $((count - done_before)) missing files"
md5sum --quiet -c before_resume.md5 || fail "the resumed batch rewrote finished cube files"
! ls grids/*/*.partial-* 2> /dev/null || fail "half-written files are left"
for ((k = 0; k < count; k++)); do
  direct_conversion "grids/calc$k/dens.plt" direct.cube
  cmp direct.cube "grids/calc$k/dens.cube" || fail "grids/calc$k/dens.cube differs from a direct conversion"
done

# --force converts everything again.
gridmorph-batch --force - < plots.txt > forced.out || fail "the forced batch failed"
grep -q "^converted $count, skipped 0, failed 0 " forced.out || { cat forced.out; fail "--force did not convert every file"; }
echo "after two kills no cube file differed from a direct conversion; the resumed run converted exactly the rest"
