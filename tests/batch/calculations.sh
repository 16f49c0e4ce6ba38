# shellcheck shell=bash
# Shared by the batch tests (sourced): a scratch tree, the programs on the
# PATH, and calculation directories good and broken.
#   source calculations.sh GRIDMORPH_BINARY SOURCE_DIR
# Sets: binary, source, work (the scratch folder, removed at exit unless
# KEEP_WORK is set; the caller's cd is into it), batch (gridmorph-batch).
set -euo pipefail
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source=$(cd "$2" && pwd)
batch=$source/src/batch/gridmorph-batch
work=$(mktemp -d /tmp/gridmorph-batch-test.XXXXXX)
cleanup_steps=()  # commands run at exit, the last added first
on_exit() {
  local status=$? i
  # A check run as on an older kernel proves nothing if the calls went through.
  if [ "$status" -eq 0 ] && [ -n "${GRIDMORPH_BATCH_PRELOAD:-}" ] && ! grep -qx pidfd_open "$work/refusals.txt"; then
    echo "FAIL: the batch's pidfd_open was never refused"
    status=1
  fi
  for ((i = ${#cleanup_steps[@]} - 1; i >= 0; i--)); do eval "${cleanup_steps[i]}" || true; done
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
  exit "$status"
}
trap on_exit EXIT
# Adds the command $1 (arguments $2...) to the steps run at exit.
at_exit() { cleanup_steps+=("$(printf '%q ' "$@")"); }

# Stops a daemon the test started, by the process id in its pid file, and
# waits until it is gone (its ports free for the next run).
stop_by_pid_file() {
  local pid
  pid=$(cat "$1" 2> /dev/null) || return 0
  kill "$pid" 2> /dev/null || return 0
  WAIT_SECONDS=10 wait_until gone "$pid" || kill -9 "$pid" 2> /dev/null || true
}
gone() { ! kill -0 "$1" 2> /dev/null; }
# Ports free on 127.0.0.1 now (the kernel's choice), $1 of them, so that
# two runs of a test (other checkouts on the machine) do not collide.
free_ports() {
  python3 -c '
import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))' "$1"
}
cd "$work"
mkdir -p bin
# await FILE: returns once FILE exists, status 1 after a minute without it;
# for the scripts the tests put in gridmorph's place, which wait there for
# the test's go-ahead.
cat > bin/await <<'EOF'
#!/bin/sh
tries=0
until [ -e "$1" ]; do
  [ "$tries" -lt 1200 ] || exit 1
  sleep 0.05
  tries=$((tries + 1))
done
EOF
# only-standard-streams COMMAND...: runs COMMAND with no descriptor open but
# standard input, output and error, so that a check of a descriptor limit
# does not count what the test's runner left open (ctest leaves a few).
cat > bin/only-standard-streams <<'EOF'
#!/usr/bin/python3 -I
import os
import sys
os.closerange(3, os.sysconf("SC_OPEN_MAX"))
os.execvp(sys.argv[1], sys.argv[1:])
EOF
chmod +x bin/await bin/only-standard-streams
ln -s "$binary" bin/gridmorph
if [ -n "${GRIDMORPH_BATCH_PRELOAD:-}${GRIDMORPH_BATCH_PYTHON:-}" ]; then
  # The batch as on an older kernel (GRIDMORPH_BATCH_PRELOAD: the library
  # that refuses pidfd_open and memfd_create, notes each refusal and keeps
  # itself from gridmorph), or under another Python (GRIDMORPH_BATCH_PYTHON);
  # a library the caller preloads is kept.
  cat > bin/gridmorph-batch <<SCRIPT
#!/bin/sh
GRIDMORPH_REFUSALS_TO="$work/refusals.txt" LD_PRELOAD="${GRIDMORPH_BATCH_PRELOAD:-}\${LD_PRELOAD:+ \$LD_PRELOAD}" \\
  exec ${GRIDMORPH_BATCH_PYTHON:+"$GRIDMORPH_BATCH_PYTHON" -IS} "$batch" "\$@"
SCRIPT
  chmod +x bin/gridmorph-batch
else
  ln -s "$batch" bin/gridmorph-batch
fi
# The tests' own Python: the PATH's python3, so that a slow one there (a
# version manager's shim) slows the tests as it would a user's, or the
# system's where the PATH's cannot run (a shim for a version that is not
# there ends with status 127).
python3 -c '' > /dev/null 2>&1 || ln -s /usr/bin/python3 bin/python3
export PATH="$work/bin:$PATH"

# Skips the test (ctest's skip status) when a program is missing, naming the
# Debian package that brings it.
SKIP=77
require() {  # PROGRAM PACKAGE
  command -v "$1" > /dev/null || { echo "skipped: $1 is missing (apt-get install $2)"; exit "$SKIP"; }
}
require parallel parallel

fail() { echo "FAIL: $*"; exit 1; }

# Waits for an event: runs the command $1 (with the arguments $2...) every
# 0.05 s until it succeeds; status 1 once WAIT_SECONDS (default 60) have
# passed without.  A test waits for what it needs (a file, a line, a lock,
# a process gone), never for a fixed time.
wait_until() {
  local deadline=$((SECONDS + ${WAIT_SECONDS:-60}))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# How many of the files $1... (a glob's expansion) exist.
count_files() {
  local file count=0
  for file in "$@"; do
    if [ -e "$file" ]; then count=$((count + 1)); fi
  done
  echo "$count"
}
# Whether a temporary file (a name holding "partial") is in the folders $1...
temporaries_in() { find "$@" -maxdepth 1 -name '*partial*' | grep -q .; }

# A copy of the bundled example in directory $1.
example() { mkdir -p "$1"; cp "$source/examples/water.plt" "$1/dens.plt"; cp "$source/examples/coord" "$1/coord"; }

# One of each way a conversion fails, in directory $1/NAME: no coord (the
# batch's status 87, before gridmorph runs), a short grid ends with status 8
# and a message on standard error, a text file as plot file with status 2
# and its message on standard output, a bad atom line with status 59.
# Prints the plot files.
broken_calculations() {
  example "$1/no-coord" && rm "$1/no-coord/coord"
  example "$1/short-grid" && truncate -s 1000 "$1/short-grid/dens.plt"
  example "$1/not-a-plot" && echo "just text" > "$1/not-a-plot/dens.plt"
  # shellcheck disable=SC2016  # $coord and $end are the file's own words
  example "$1/bad-atom" && printf '$coord\n1 2 x o\n$end\n' > "$1/bad-atom/coord"
  printf '%s\n' "$1/bad-atom/dens.plt" "$1/no-coord/dens.plt" "$1/not-a-plot/dens.plt" "$1/short-grid/dens.plt"
}

# The plot files named in the FAILED lines of file $1, sorted.
failed_plots() { sed -n 's/^FAILED \(.*\) (status [0-9]*): .*/\1/p' "$1" | sort; }

# The cube file of a direct run of gridmorph on plot file $1, into file $2.
direct_conversion() { (cd "$(dirname "$1")" && gridmorph "$(basename "$1")") > "$2"; }
