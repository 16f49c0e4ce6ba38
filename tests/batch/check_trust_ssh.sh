#!/usr/bin/env bash
# gridmorph-batch over ssh hosts as a research group's cluster has them:
# the recipe of docs/batch.md on a terminal, and hosts that cannot take part (no
# gridmorph-batch on the host, an older one, a host that cannot be reached,
# one lost part-way, a folder it cannot enter): each is named with its
# cause, and its files go to the hosts that work, or are reported.  One
# ssh server on 127.0.0.1 stands for every host (a port each, see
# ssh_hosts.sh).  Each row runs in a fresh folder; every row is run and
# each failing one named.
#   check_trust_ssh.sh GRIDMORPH_BINARY SOURCE_DIR
source "$(dirname "$0")/calculations.sh"
# shellcheck source-path=SCRIPTDIR source=ssh_hosts.sh
source "$source/tests/batch/ssh_hosts.sh"
# shellcheck source-path=SCRIPTDIR source=table_rows.sh
source "$source/tests/batch/table_rows.sh"
require script bsdutils

# node1 works; node2 has no gridmorph-batch; node3 an older one; node5
# loses its worker (its gridmorph kills it, as a lost node would); node4
# is a name no server answers.
start_ssh_hosts node1 node2 node3 node5
install_on_host node1
install_on_host node5
ln -s "$binary" "$work/hosts/node1/bin/gridmorph"
# shellcheck disable=SC2016  # expanded by the stand-ins
printf '#!/bin/sh\necho "gridmorph-batch: unknown option $1" >&2\nexit 2\n' > "$work/hosts/node3/bin/gridmorph-batch"
# shellcheck disable=SC2016
printf '#!/bin/sh\nkill -9 $PPID\n' > "$work/hosts/node5/bin/gridmorph"
chmod +x "$work/hosts/node3/bin/gridmorph-batch" "$work/hosts/node5/bin/gridmorph"
# shellcheck disable=SC2154  # set by start_ssh_hosts
cat >> "$keys/ssh_config" <<CONFIG
Host node4
  HostName 127.0.0.1
  Port $(free_ports 1)
  BatchMode yes
  ConnectTimeout 5
CONFIG
# Every conversion runs on a host: gridmorph is the one on that host's PATH.
unset GRIDMORPH
direct_conversion() { (cd "$(dirname "$1")" && "$binary" "$(basename "$1")") > "$2"; }
example reference && direct_conversion reference/dens.plt reference.cube
examples() { local i; for ((i = 1; i <= $1; i++)); do example "$2/c$i"; done; }
# Whether every cube of calc/c1 ... calc/c$1 is the direct conversion.
all_converted() {
  local i
  for ((i = 1; i <= $1; i++)); do
    cmp -s "calc/c$i/dens.cube" ../reference.cube || { echo "calc/c$i/dens.cube is missing or wrong"; return 1; }
  done
}
# The hosts that the job log names, sorted, one line.
logged_hosts() { tail -n +2 gridmorph-batch.log | cut -f 4 | sed 's|^[0-9]*/||' | sort -u | tr '\n' ' '; }

# hazard ^ setup ^ command ^ status ^ line ("~" before a regular
# expression) ^ check (see table_rows.sh)
# shellcheck disable=SC2034  # run_rows takes the table by name
rows=(
  "the multi-host recipe of docs/batch.md on a terminal^examples 2 calc^script -qec \"PARALLEL='--sshlogin 2/node1 --workdir .' gridmorph-batch calc/*/dens.plt\" /dev/null^0^-^all_converted 2 && [ \"\$(logged_hosts)\" = 'node1 ' ]"
  "a host without gridmorph-batch beside one that works^examples 4 calc^PARALLEL='--sshlogin 1/node1,1/node2 --workdir .' gridmorph-batch calc/*/dens.plt^0^gridmorph-batch: node2: no gridmorph-batch on its PATH: its files go to the other hosts^all_converted 4"
  "an older gridmorph-batch on a host beside one that works^examples 4 calc^PARALLEL='--sshlogin 1/node1,1/node3 --workdir .' gridmorph-batch calc/*/dens.plt^0^~gridmorph-batch: node3: .*version.*: its files go to the other hosts\$^all_converted 4"
  "a host that cannot be reached beside one that works^examples 4 calc^PARALLEL='--sshlogin 1/node1,1/node4 --workdir .' gridmorph-batch calc/*/dens.plt^0^~gridmorph-batch: node4: cannot connect.*: its files go to the other hosts\$^all_converted 4"
  "a host lost part-way beside one that works^examples 4 calc^PARALLEL='--sshlogin 1/node1,1/node5 --workdir .' gridmorph-batch calc/*/dens.plt^0^~gridmorph-batch: node5: .*lost.*: its files go to the other hosts\$^all_converted 4 && [ \"\$(logged_hosts)\" = 'node1 ' ]"
  "the only host without gridmorph-batch^examples 2 calc^PARALLEL='--sshlogin 1/node2 --workdir .' gridmorph-batch calc/*/dens.plt^1^NOT CONVERTED calc/c1/dens.plt: no host can convert it (node2: no gridmorph-batch on its PATH)^! grep -q 'GNU parallel status' output.txt"
  "the only host lost: each file names it^examples 2 calc^PARALLEL='--sshlogin 1/node5 --workdir .' gridmorph-batch calc/*/dens.plt^1^~FAILED calc/c1/dens.plt \\(status 85\\): its worker on node5 ended without a report^[ \"\$(logged_hosts)\" = 'node5 ' ]"
  "a folder the host cannot enter names the host^examples 1 calc^PARALLEL='--sshlogin 1/node1 --workdir $work/elsewhere' gridmorph-batch calc/c1/dens.plt^1^FAILED calc/c1/dens.plt (status 82): cannot enter the directory calc/c1 on node1: No such file or directory^-"
)
run_rows rows
echo "every row held: hosts that cannot take part are named with their cause, and their files converted elsewhere or reported"
