#!/usr/bin/env bash
# A Slurm job array over about 30 calculations, some broken, on a one-node
# cluster that the test starts here (munged, slurmctld, slurmd, bound to this
# machine, on ports of their own) and stops by process id: docs/batch.md's
# command "sbatch --array=0-7 --wrap 'gridmorph-batch --array-share -0 - < plots.list'" must
# convert every good calculation to the bytes of a direct run, report each
# broken one exactly once over all tasks, and start no conversion twice.
# Then an array cancelled part-way and submitted again, and a task killed at
# its time limit: no temporary file left, each file not done reported, the
# standing failures exactly the NAME.err files.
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
at_exit stop_by_pid_file "$cluster/munge/munged.pid"
munge --socket="$socket" -n | unmunge --socket="$socket" > /dev/null || fail "munge does not answer"

# Ports of their own keep this cluster apart from any other on the machine.
read -r controller_port node_port <<< "$(free_ports 2)"
export SLURM_CONF=$cluster/slurm.conf
cat > "$SLURM_CONF" <<EOF
ClusterName=gridmorphtest
SlurmctldHost=localhost
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
KillWait=5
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
at_exit stop_by_pid_file "$cluster/slurmctld.pid"
slurmd -N localhost -L "$cluster/slurmd.log" || fail "slurmd did not start"
at_exit stop_by_pid_file "$cluster/slurmd.pid"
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
tr '\n' '\0' < plots.txt > plots.list
# Every start of gridmorph is written down, to find a file converted twice.
cat > bin/gridmorph-counted <<EOF
#!/bin/sh
echo "\$PWD/\$1" >> "$work/started.txt"
exec "$binary" "\$@"
EOF
chmod +x bin/gridmorph-counted

# --- the command of docs/batch.md ---------------------------------------------
status=0
GRIDMORPH=gridmorph-counted sbatch --wait --array=0-7 --wrap "gridmorph-batch --array-share -0 - < plots.list" > sbatch.out 2>&1 || status=$?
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
# The calculation without a coord is refused before gridmorph runs.
[ "$(wc -l < started.txt)" -eq 29 ] || fail "gridmorph started $(wc -l < started.txt) times for 29 plot files with a coord"
for ((i = 1; i <= 26; i++)); do
  direct_conversion "runs/calc $i/dens.plt" direct.cube
  cmp direct.cube "runs/calc $i/dens.cube" || fail "runs/calc $i/dens.cube differs from a direct conversion"
done
while read -r plot; do
  [ ! -e "${plot%.plt}.cube" ] || fail "$plot left a cube file"
done < expected_failures.txt
echo "8 array tasks converted 26 calculations once each and reported the 4 broken ones once each"

# Waits until job $1 has left the queue.
wait_for_job() {
  for ((try = 0; try < 400; try++)); do
    [ -z "$(squeue -h -j "$1" 2> /dev/null)" ] && return 0
    sleep 0.5
  done
  fail "job $1 did not end"
}
# No temporary file, every cube right, NAME.err exactly for the broken ones.
check_runs() {
  ! find runs -name '*partial*' | grep -q . || fail "$1: temporary files are left"
  find runs -name '*.err' | sort | diff - <(sed 's/\.plt$/.err/' expected_failures.txt) ||
    fail "$1: the standing failures (NAME.err) differ from the broken calculations"
  for ((i = 1; i <= 26; i++)); do
    cmp -s direct.cube "runs/calc $i/dens.cube" || fail "$1: runs/calc $i/dens.cube is missing or wrong"
  done
}
cat > bin/gridmorph-slow <<EOF
#!/bin/sh
sleep \${SLOW_SECONDS:-1}
exec "$binary" "\$@"
EOF
chmod +x bin/gridmorph-slow

# --- cancelled part-way, then submitted again ------------------------------------
rm -f runs/*/dens.cube runs/*/*.err runs/*/*.failed slurm-*.out
job=$(GRIDMORPH=gridmorph-slow sbatch --parsable --array=0-3 --wrap "gridmorph-batch --array-share - < plots.txt")
for ((try = 0; try < 300; try++)); do
  [ "$(find runs -name dens.cube | wc -l)" -ge 4 ] && break
  sleep 0.1
done
scancel "$job"
wait_for_job "$job"
cancelled=$(find runs -name dens.cube | wc -l)
[ "$cancelled" -lt 26 ] || fail "the array ended before it was cancelled"
! find runs -name '*partial*' | grep -q . || fail "the cancelled array left temporary files"
for output in slurm-"$job"_*.out; do
  grep -q '^converted [0-9]*, skipped [0-9]*, failed [0-9]*, not converted [0-9]* (of ' "$output" ||
    { cat "$output"; fail "$output: a cancelled task gave no summary with its files not converted"; }
done
! grep -h '^NOT CONVERTED' slurm-"$job"_*.out | grep -qv ': interrupted$' || fail "a NOT CONVERTED line without its reason"
job=$(sbatch --parsable --array=0-3 --wrap "gridmorph-batch --array-share - < plots.txt")
wait_for_job "$job"
check_runs "cancelled and submitted again"
echo "an array cancelled with $cancelled of 26 cubes written, then submitted again, ended with every cube right"

# --- a time limit ----------------------------------------------------------------
# Slurm's smallest limit is a minute, checked about every 30 s: one job.
rm -f runs/*/dens.cube runs/*/*.err runs/*/*.failed
job=$(GRIDMORPH=gridmorph-slow SLOW_SECONDS=4 sbatch --parsable --time=1 --array=0 --wrap "gridmorph-batch - < plots.txt")
wait_for_job "$job"
output=slurm-${job}_0.out
cat "$output"
grep -q 'DUE TO TIME LIMIT' "$output" || fail "the job was not ended by its time limit"
limited=$(find runs -name dens.cube | wc -l)
failures=$(grep -c '^FAILED' "$output" || true)
not_converted=$(grep -c '^NOT CONVERTED .*: interrupted$' "$output" || true)
grep -qx "converted $limited, skipped 0, failed $failures, not converted $not_converted (of 30; job log: gridmorph-batch.${job}_0.log)" "$output" ||
  fail "the task at its time limit gave no summary, or a wrong one"
[ $((limited + failures + not_converted)) -eq 30 ] || fail "files went unreported at the time limit"
! find runs -name '*partial*' | grep -q . || fail "the time limit left temporary files"
job=$(sbatch --parsable --array=0-3 --wrap "gridmorph-batch --array-share - < plots.txt")
wait_for_job "$job"
check_runs "after a time limit"
echo "a task at its time limit ($limited cubes written) reported $not_converted files not converted and left no temporary file"
