#!/usr/bin/env bash
# Batches killed part-way, then resumed: a batch of 24 grids (a few seconds
# of work) is killed with kill -9, once its process group as a shell's job
# control does, once every process of it at the same moment as a scheduler
# or a lost node does.  No NAME.cube may then differ from a direct
# conversion; a last run must convert exactly the rest, report the others as
# skipped and remove what the killed runs left under temporary names.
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

count_files() { local files=("$@"); [ -e "${files[0]}" ] && echo ${#files[@]} || echo 0; }
cubes() { count_files grids/*/dens.cube; }
# Starts a batch in a session of its own, waits until $1 cube files exist,
# then kills with signal 9 what $2 names: "group" or "session".
start_and_kill() {
  setsid gridmorph-batch - < plots.txt > killed.out 2>&1 &
  local leader=$!
  for ((try = 0; try < 600; try++)); do
    [ "$(cubes)" -ge "$1" ] && break
    sleep 0.05
  done
  [ "$(cubes)" -lt "$count" ] || fail "the batch ended before it could be killed"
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
start_and_kill $((after_group_kill + 3)) session
done_before=$(cubes)
leftovers=$(count_files grids/*/dens.cube.partial-*)
echo "killed every process with $done_before of $count cube files written, $leftovers left half-written"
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
