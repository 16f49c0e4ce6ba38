#!/usr/bin/env bash
# A Slurm job array over about 30 calculations, some broken, on a one-node
# cluster that the test starts here (munged, slurmctld, slurmd, bound to this
# machine, on ports of their own) and stops by process id: the README's
# command "sbatch --array=0-7 --wrap 'gridmorph-batch - < plots.txt'" must
# convert every good calculation to the bytes of a direct run, report each
# broken one exactly once over all tasks, and start no conversion twice.
#   check_slurm.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"
require sbatch slurm-wlm
require slurmctld slurm-wlm
require munged munge
[ "$(id -u)" -eq 0 ] || { echo "skipped: the Slurm daemons here run as root"; exit "$SKIP"; }

# --- the cluster ------------------------------------------------------------
cluster=$work/cluster
mkdir -p "$cluster/state" "$cluster/spool" "$cluster/munge"
chmod 700 "$cluster/munge"
mungekey --create --keyfile="$cluster/munge/munge.key" 2> /dev/null ||
  dd if=/dev/urandom of="$cluster/munge/munge.key" bs=1024 count=1 status=none
chmod 600 "$cluster/munge/munge.key"
socket=$cluster/munge/munge.socket
munged --force --key-file="$cluster/munge/munge.key" --socket="$socket" \
       --pid-file="$cluster/munge/munged.pid" --log-file="$cluster/munge/munged.log" \
       --seed-file="$cluster/munge/munged.seed" 2> "$cluster/munge/start.err" ||
  { cat "$cluster/munge/start.err"; fail "munged did not start"; }
cleanup_steps+=('stop_by_pid_file "$cluster/munge/munged.pid"')
munge --socket="$socket" -n | unmunge --socket="$socket" > /dev/null || fail "munge does not answer"

# Ports of their own keep this cluster apart from any other on the machine.
export SLURM_CONF=$cluster/slurm.conf
cat > "$SLURM_CONF" <<EOF
ClusterName=gridmorphtest
SlurmctldHost=localhost
SlurmctldPort=16917
SlurmdPort=16918
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldLogFile=$cluster/slurmctld.log
SlurmdLogFile=$cluster/slurmd.log
NodeName=localhost CPUs=2 RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -i -L "$cluster/slurmctld.log" || fail "slurmctld did not start"
cleanup_steps+=('stop_by_pid_file "$cluster/slurmctld.pid"')
slurmd -N localhost -L "$cluster/slurmd.log" || fail "slurmd did not start"
cleanup_steps+=('stop_by_pid_file "$cluster/slurmd.pid"')
for ((try = 0; try < 60; try++)); do
  [ "$(sinfo -h -n localhost -o %t 2> /dev/null)" = idle ] && break
  sleep 0.5
done
[ "$(sinfo -h -n localhost -o %t)" = idle ] || { cat "$cluster"/*.log; fail "the node did not become idle"; }

# --- the calculations ---------------------------------------------------------
# 26 good ones (one with a blank in its name) and 4 broken ones, listed in
# an order that spreads the broken ones over the tasks.
mkdir runs
for ((i = 1; i <= 26; i++)); do example "runs/calc $i"; done
broken_calculations runs | sort > expected_failures.txt
{ for ((i = 1; i <= 26; i++)); do echo "runs/calc $i/dens.plt"; done; cat expected_failures.txt; } | shuf --random-source=<(yes) > plots.txt
# Every start of gridmorph is written down, to find a file converted twice.
cat > bin/gridmorph-counted <<EOF
#!/bin/sh
echo "\$PWD/\$1" >> "$work/started.txt"
exec "$binary" "\$@"
EOF
chmod +x bin/gridmorph-counted

# --- the README's command -----------------------------------------------------
status=0
GRIDMORPH=gridmorph-counted sbatch --wait --array=0-7 --wrap "gridmorph-batch - < plots.txt" > sbatch.out 2>&1 || status=$?
cat sbatch.out
[ "$status" -ne 0 ] || fail "sbatch --wait ended with status 0 although calculations failed"

outputs=(slurm-*_*.out)
[ ${#outputs[@]} -eq 8 ] || fail "expected the outputs of 8 array tasks, found ${#outputs[@]}"
cat "${outputs[@]}" > all-tasks.out
failed_plots all-tasks.out > reported.txt
diff expected_failures.txt reported.txt || fail "the failures reported over all tasks differ from the broken calculations"
summaries=$(grep -c '^converted [0-9]*, skipped 0, failed [0-9]* (of ' all-tasks.out)
[ "$summaries" -eq 8 ] || { cat all-tasks.out; fail "expected a summary from each of the 8 tasks"; }
converted=$(sed -n 's/^converted \([0-9]*\),.*/\1/p' all-tasks.out | awk '{ s += $1 } END { print s + 0 }')
[ "$converted" -eq 26 ] || fail "the tasks converted $converted files, not 26"
logs=(gridmorph-batch.*_*.log)
[ ${#logs[@]} -eq 8 ] || fail "expected a job log from each of the 8 tasks, found ${#logs[@]}"

sort started.txt | uniq -d > twice.txt
[ ! -s twice.txt ] || { cat twice.txt; fail "converted more than once"; }
[ "$(wc -l < started.txt)" -eq 30 ] || fail "gridmorph started $(wc -l < started.txt) times for 30 plot files"
for ((i = 1; i <= 26; i++)); do
  direct_conversion "runs/calc $i/dens.plt" direct.cube
  cmp direct.cube "runs/calc $i/dens.cube" || fail "runs/calc $i/dens.cube differs from a direct conversion"
done
while read -r plot; do
  [ ! -e "${plot%.plt}.cube" ] || fail "$plot left a cube file"
done < expected_failures.txt
echo "8 array tasks converted 26 calculations once each and reported the 4 broken ones once each"
