#!/bin/sh
# Loads the machine: one busy loop per processor, at a higher priority
# (nice -5, which needs root; otherwise at the caller's) than the tests run
# beside it, until this script is stopped (SIGTERM, SIGINT), which stops
# the loops by their process ids.
#   tests/load/cpu_hog.sh & hog=$!; ...; kill "$hog"; wait "$hog"
loops=
stop() {
  # shellcheck disable=SC2086  # the loops' process ids, one word each
  [ -z "$loops" ] || kill $loops 2> /dev/null
  exit 0
}
trap stop TERM INT HUP
for _ in $(seq "$(nproc)"); do
  nice -n -5 sh -c 'while :; do :; done' 2> /dev/null &
  loops="$loops $!"
done
wait
