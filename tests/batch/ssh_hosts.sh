# shellcheck shell=bash disable=SC2154  # work, batch, source, keys: set by calculations.sh and start_ssh_hosts
# Shared by the ssh checks (sourced after calculations.sh): one ssh server
# on 127.0.0.1, started with a host key and a login key made for the test
# and stopped by process id, that stands for several hosts: each host NAME
# is a port of its own whose logins get the PATH $work/hosts/NAME/bin
# (empty until the caller puts a gridmorph-batch there), then the system's
# programs without gridmorph's: a gridmorph installed on this machine (the
# package, where its next version is built) is on none of the hosts.
#   start_ssh_hosts NAME...
# Sets: keys (the folder of keys, configuration and sshd.log), PARALLEL_SSH
# (exported: ssh with a configuration that knows each NAME).
require /usr/sbin/sshd openssh-server
require ssh openssh-client

start_ssh_hosts() {
  local ports name port i=0
  keys=$work/ssh
  mkdir -p "$keys"
  chmod 700 "$keys"
  ssh-keygen -q -t ed25519 -N '' -f "$keys/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$keys/login_key"
  cp "$keys/login_key.pub" "$keys/authorized_keys"
  read -r -a ports <<< "$(free_ports $#)"
  {
    echo "ListenAddress 127.0.0.1"
    for port in "${ports[@]}"; do echo "Port $port"; done
    cat <<CONFIG
HostKey $keys/host_key
PidFile $keys/sshd.pid
AuthorizedKeysFile $keys/authorized_keys
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
CONFIG
  } > "$keys/sshd_config"
  : > "$keys/ssh_config"
  : > "$keys/known_hosts"
  # The system's programs as links, /usr/bin's before /bin's where both have
  # one (their order on the PATH), but for an installed gridmorph.
  mkdir -p "$work/hosts/system-bin"
  ln -sf -t "$work/hosts/system-bin" /bin/* /usr/bin/*
  rm -f "$work/hosts/system-bin/gridmorph" "$work/hosts/system-bin/gridmorph-batch"
  for name in "$@"; do
    port=${ports[i]}
    i=$((i + 1))
    mkdir -p "$work/hosts/$name/bin"
    printf 'Match LocalPort %s\n  SetEnv PATH=%s:%s\n' "$port" "$work/hosts/$name/bin" "$work/hosts/system-bin" >> "$keys/sshd_config"
    # What a user has in ~/.ssh/config for a compute node.
    cat >> "$keys/ssh_config" <<CONFIG
Host $name
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $keys/login_key
  IdentitiesOnly yes
  UserKnownHostsFile $keys/known_hosts
  BatchMode yes
CONFIG
    echo "[127.0.0.1]:$port $(cat "$keys/host_key.pub")" >> "$keys/known_hosts"
  done
  mkdir -p /run/sshd 2> /dev/null || true
  /usr/sbin/sshd -f "$keys/sshd_config" -E "$keys/sshd.log" || { cat "$keys/sshd.log"; fail "sshd did not start"; }
  # shellcheck disable=SC2016  # run at exit
  cleanup_steps+=('stop_by_pid_file "$keys/sshd.pid"')
  export PARALLEL_SSH="ssh -F $keys/ssh_config"
  local try
  for ((try = 0; try < 50; try++)); do
    $PARALLEL_SSH "$1" true 2> /dev/null && return 0
    sleep 0.1
  done
  $PARALLEL_SSH "$1" true || { cat "$keys/sshd.log"; fail "no login through ssh"; }
}

# Installs this checkout's gridmorph-batch on host $1 as the package does:
# the launcher in bin/, the package it loads (where there is one) in
# lib/gridmorph/.
install_on_host() {
  local root=$work/hosts/$1
  cp "$batch" "$root/bin/gridmorph-batch"
  if [ -d "$source/src/batch/gridmorph_batch" ]; then
    mkdir -p "$root/lib/gridmorph"
    cp -R "$source/src/batch/gridmorph_batch" "$root/lib/gridmorph/"
  fi
}
