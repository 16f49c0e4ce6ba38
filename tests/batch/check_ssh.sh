#!/usr/bin/env bash
# The README's recipe for several machines, PARALLEL="--sshlogin ...
# --workdir .", through a real ssh server that the test starts on a port of
# its own on 127.0.0.1 (with a host key and a login key made for the test)
# and stops by process id: every conversion must run through ssh, the good
# calculations convert exactly, the broken ones are reported.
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
port=16922
cat > "$keys/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $keys/host_key
PidFile $keys/sshd.pid
AuthorizedKeysFile $keys/authorized_keys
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
echo "[127.0.0.1]:$port $(cat "$keys/host_key.pub")" > "$keys/known_hosts"
mkdir -p /run/sshd 2> /dev/null || true
/usr/sbin/sshd -f "$keys/sshd_config" -E "$keys/sshd.log" || { cat "$keys/sshd.log"; fail "sshd did not start"; }
cleanup_steps+=('stop_by_pid_file "$keys/sshd.pid"')
export PARALLEL_SSH="ssh -F $keys/ssh_config"
for ((try = 0; try < 50; try++)); do
  $PARALLEL_SSH node1 true 2> /dev/null && break
  sleep 0.1
done
$PARALLEL_SSH node1 true || { cat "$keys/sshd.log"; fail "no login through ssh"; }

mkdir calc
example calc/good-1
example "calc/good 2"
broken_calculations calc > expected_failures.txt
# The remote side finds the programs by these paths (on a cluster: the
# package installed on every node).
export GRIDMORPH=$binary
status=0
PARALLEL="--sshlogin 2/node1 --workdir ." gridmorph-batch calc/*/dens.plt > report.txt || status=$?
cat report.txt
[ "$status" -eq 1 ] || fail "status $status, expected 1"
failed_plots report.txt | diff expected_failures.txt - || fail "the failures reported differ from the broken calculations"
grep -q '^converted 2, skipped 0, failed 4 (of 6; ' report.txt || fail "wrong summary"
hosts=$(tail -n +2 gridmorph-batch.log | cut -f 2 | sort -u)
[ "$hosts" = 2/node1 ] || [ "$hosts" = node1 ] || fail "jobs ran on [$hosts], not only on node1"
direct_conversion calc/good-1/dens.plt direct.cube
cmp direct.cube calc/good-1/dens.cube
cmp direct.cube "calc/good 2/dens.cube"
grep -q "Accepted publickey" "$keys/sshd.log" || fail "sshd logged no login"
echo "the --sshlogin recipe converted 2 calculations through ssh and reported the 4 broken ones"
