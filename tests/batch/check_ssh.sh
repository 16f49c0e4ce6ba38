#!/usr/bin/env bash
# The recipe for several machines (docs/batch.md), PARALLEL="--sshlogin ...
# --workdir .", through a real ssh server that the test starts on a port of
# its own on 127.0.0.1 (with a host key and a login key made for the test)
# and stops by process id: every conversion must run through ssh, by the
# worker found on the host's PATH (installed at another path than here),
# the good calculations convert exactly, awkward names included, the broken
# ones are reported; SIGTERM part-way stops the workers on the node; a
# worker that dies leaves its file reported with status 85; a bad
# PARALLEL option is reported as such.
#   check_ssh.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"
require /usr/sbin/sshd openssh-server
require ssh openssh-client

keys=$work/ssh
mkdir -p "$keys"
chmod 700 "$keys"
ssh-keygen -q -t ed25519 -N '' -f "$keys/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$keys/login_key"
cp "$keys/login_key.pub" "$keys/authorized_keys"
port=$(free_ports 1)
cat > "$keys/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $keys/host_key
PidFile $keys/sshd.pid
AuthorizedKeysFile $keys/authorized_keys
SetEnv PATH=$work/node/bin:/usr/bin:/bin
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
CONFIG
# What a user has in ~/.ssh/config for a compute node.
cat > "$keys/ssh_config" <<CONFIG
Host node1
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $keys/login_key
  IdentitiesOnly yes
  UserKnownHostsFile $keys/known_hosts
  BatchMode yes
CONFIG
# The node's own install: another folder than this side's bin.
mkdir -p "$work/node/bin" "$work/node/lib/gridmorph"
cp "$batch" "$work/node/bin/gridmorph-batch"
cp -R "$source/src/batch/gridmorph_batch" "$work/node/lib/gridmorph/"
echo "[127.0.0.1]:$port $(cat "$keys/host_key.pub")" > "$keys/known_hosts"
mkdir -p /run/sshd 2> /dev/null || true
/usr/sbin/sshd -f "$keys/sshd_config" -E "$keys/sshd.log" || { cat "$keys/sshd.log"; fail "sshd did not start"; }
at_exit stop_by_pid_file "$keys/sshd.pid"
export PARALLEL_SSH="ssh -F $keys/ssh_config"
for ((try = 0; try < 50; try++)); do
  $PARALLEL_SSH node1 true 2> /dev/null && break
  sleep 0.1
done
$PARALLEL_SSH node1 true || { cat "$keys/sshd.log"; fail "no login through ssh"; }

$PARALLEL_SSH node1 'command -v gridmorph-batch' | grep -qx "$work/node/bin/gridmorph-batch" ||
  fail "the node does not find its own gridmorph-batch on its PATH"

mkdir calc
example calc/good-1
example "calc/good 2"
example $'calc/tab\there'
example $'calc/new\nline'
example 'calc/back\n\slash'
cp calc/good-1/dens.plt calc/good-1/-h2o.plt
broken_calculations calc > expected_failures.txt
# The remote side finds the programs by these paths (on a cluster: the
# package installed on every node).
export GRIDMORPH=$binary
status=0
PARALLEL="--sshlogin 2/node1 --workdir ." gridmorph-batch calc/*/*.plt > report.txt || status=$?
cat report.txt
[ "$status" -eq 1 ] || fail "status $status, expected 1"
failed_plots report.txt | diff expected_failures.txt - || fail "the failures reported differ from the broken calculations"
grep -q '^converted 6, skipped 0, failed 4 (of 10; ' report.txt || fail "wrong summary"
# (A missing coord is found here, before any file goes to a host.)
hosts=$(tail -n +2 gridmorph-batch.log | grep -v $'^failed\t87\t' | cut -f 4 | sort -u)
[ "$hosts" = 2/node1 ] || [ "$hosts" = node1 ] || fail "jobs ran on [$hosts], not only on node1"
direct_conversion calc/good-1/dens.plt direct.cube
for cube in calc/good-1/dens.cube "calc/good 2/dens.cube" $'calc/tab\there/dens.cube' $'calc/new\nline/dens.cube' \
            'calc/back\n\slash/dens.cube' calc/good-1/-h2o.cube; do
  cmp direct.cube "$cube" || fail "$cube differs from a direct conversion"
done

# SIGTERM to the batch part-way: parallel and the ssh sessions go, the
# workers on the node stop their conversions (their reader is gone), every
# file not done is reported once, and nothing is left half-written.
for ((i = 1; i <= 8; i++)); do example "stop/c$i"; done
cat > bin/gridmorph-slow <<EOF
#!/bin/sh
sleep 1
exec "$binary" "\$@"
EOF
chmod +x bin/gridmorph-slow
GRIDMORPH=$work/bin/gridmorph-slow PARALLEL="--sshlogin 2/node1 --workdir ." setsid gridmorph-batch stop/c*/dens.plt \
  > stopped.txt 2>&1 &
leader=$!
a_cube() { [ "$(count_files stop/*/dens.cube)" -ge 1 ]; }
wait_until a_cube || true  # the check below tells a batch that ended first
kill -TERM "$leader"
status=0
wait "$leader" || status=$?
cat stopped.txt
[ "$status" -eq 143 ] || fail "SIGTERM over ssh: status $status, expected 143"
# This test's workers and conversions only (other checkouts' tests may run
# on the machine at the same time).
node_idle() { ! pgrep -f "$work/node/bin/gridmorph-batch --worker|$work/bin/gridmorph-slow" > /dev/null; }
WAIT_SECONDS=10 wait_until node_idle ||
  { pgrep -af "$work/node/bin/gridmorph-batch --worker|$work/bin/gridmorph-slow"; fail "SIGTERM over ssh: workers on the node still run"; }
# A worker may finish a cube in the instant its reader goes: such a file
# may be reported not converted although its cube is whole (the next run
# skips it); a file without a cube is always reported, once.
cubes=$(count_files stop/*/dens.cube)
[ "$cubes" -lt 8 ] || fail "SIGTERM over ssh: the batch ended before the signal"
for ((i = 1; i <= 8; i++)); do
  reports=$(grep -c "stop/c$i/dens.plt" stopped.txt || true)
  if [ -e "stop/c$i/dens.cube" ]; then
    cmp -s direct.cube "stop/c$i/dens.cube" || fail "SIGTERM over ssh: stop/c$i/dens.cube is wrong"
    [ "$reports" -le 1 ] || fail "SIGTERM over ssh: stop/c$i/dens.plt reported $reports times"
  else
    [ "$(grep -cx "NOT CONVERTED stop/c$i/dens.plt: interrupted" stopped.txt)" -eq 1 ] ||
      fail "SIGTERM over ssh: stop/c$i/dens.plt, not converted, is not reported once"
  fi
done
grep -q '^converted [0-9]*, skipped 0, failed 0, not converted [0-9]* (of 8; ' stopped.txt || fail "SIGTERM over ssh: no summary"
! temporaries_in stop/* || fail "SIGTERM over ssh: temporary files are left"

# A worker that dies (here its gridmorph kills it, as the OOM killer or a
# lost node would): its file is reported with status 85 and keeps NAME.err.
# The killer ends once its parent has gone (it is then another's child).
example lost
cat > bin/gridmorph-killer <<'EOF'
#!/bin/sh
worker=$PPID
kill -9 "$worker"
tries=0
while [ "$(ps -o ppid= -p $$ | tr -d ' ')" = "$worker" ] && [ "$tries" -lt 1200 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
EOF
chmod +x bin/gridmorph-killer
status=0
GRIDMORPH=$work/bin/gridmorph-killer PARALLEL="--sshlogin 1/node1 --workdir ." gridmorph-batch lost/dens.plt > lost.txt 2>&1 ||
  status=$?
cat lost.txt
[ "$status" -eq 1 ] || fail "a lost worker: status $status, expected 1"
grep -q '^FAILED lost/dens.plt (status 85): its worker on node1 ended without a report' lost.txt ||
  fail "a lost worker's file is not reported with status 85"
[ -e lost/dens.err ] && [ ! -e lost/dens.cube ] || fail "a lost worker's file has no NAME.err, or a cube"

# parallel's options that put text before each line (--tag, --tagstring)
# leave the reports whole; those under which no report could come back are
# refused; a wrong --workdir is reported as what it is on the node.
# options | status | a line of the report
table=("--sshlogin 1/node1 --workdir . --tag|0|converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)"
       "--sshlogin 1/node1 --workdir . --tagstring x|0|converted 1, skipped 0, failed 0 (of 1; job log: gridmorph-batch.log)"
       "--sshlogin 1/node1 --workdir . -u|2|gridmorph-batch: PARALLEL holds -u: under it the workers' reports cannot come back"
       "--sshlogin 1/node1 --workdir . --dry-run|2|gridmorph-batch: PARALLEL holds --dry-run: under it the workers' reports cannot come back"
       "--sshlogin 1/node1 --workdir $work/elsewhere|1|FAILED calc/good-1/dens.plt (status 82): cannot enter the directory calc/good-1 on node1: No such file or directory")
for entry in "${table[@]}"; do
  IFS='|' read -r options expected_status expected <<< "$entry"
  status=0
  PARALLEL=$options gridmorph-batch --force calc/good-1/dens.plt > options.txt 2>&1 || status=$?
  [ "$status" -eq "$expected_status" ] && grep -qxF "$expected" options.txt ||
    { cat options.txt; fail "PARALLEL=$options: status $status, or no line [$expected]"; }
done
cmp direct.cube calc/good-1/dens.cube || fail "the runs with parallel's options left a wrong cube"

# A bad option for parallel is named as such, and nothing is converted.
status=0
PARALLEL="--sshlogin 1/node1 --bogus-option" gridmorph-batch --force calc/good-1/dens.plt > bogus.txt 2>&1 || status=$?
cat bogus.txt
[ "$status" -eq 2 ] || fail "a bad PARALLEL option: status $status, expected 2"
grep -q "GNU parallel refused to run (status 255) with PARALLEL='--sshlogin 1/node1 --bogus-option'" bogus.txt ||
  fail "a bad PARALLEL option was not reported as such"
grep -q "Accepted publickey" "$keys/sshd.log" || fail "sshd logged no login"
echo "the --sshlogin recipe converted 6 calculations (awkward names among them) through ssh by the node's own worker and reported the 4 broken ones"
