# shellcheck shell=bash
# Starting and stopping quennwick-sim from the tools' scripts, which source
# this file. sim_pid is the running simulator's pid, or empty.
sim_pid=

# stop_and_remove_at_exit DIR: when the script ends, however it ends, stops
# a simulator still running and removes DIR, the script's scratch space.
stop_and_remove_at_exit() {
  scratch_to_remove=$1
  trap 'stop_simulator; rm -rf "$scratch_to_remove"' EXIT
}

# start_simulator SIM OUT ERR ARGUMENTS...: starts SIM ARGUMENTS... with its
# output in OUT and ERR, and waits, at most 5 s, until it listens. Returns 1,
# with nothing left running, when it does not.
start_simulator() {
  local sim=$1 out=$2 err=$3
  shift 3
  "$sim" "$@" >"$out" 2>"$err" &
  sim_pid=$!
  for _ in $(seq 50); do
    grep -q 'listening on' "$out" 2>/dev/null && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q 'listening on' "$out" 2>/dev/null && return 0
  stop_simulator
  return 1
}

# start_simulator_on_a_free_address SIM OUT ERR ARGUMENTS...: as
# start_simulator, listening on a random address of the tests' loopback
# range, and on another one while the last is in use, 20 at most, so that
# runs side by side never meet. sim_address is the address.
sim_address=
start_simulator_on_a_free_address() {
  local sim=$1 out=$2 err=$3 first last
  shift 3
  # The range is defined once, where the C++ tests take it from.
  first=$(loopback_bound kLoopbackSecondFirst)
  last=$(loopback_bound kLoopbackSecondLast)
  for _ in $(seq 20); do
    sim_address=127.$((RANDOM % (last - first + 1) + first)).$((RANDOM % 256)).$((RANDOM % 254 + 1))
    start_simulator "$sim" "$out" "$err" --address "$sim_address" "$@" && return 0
    grep -q 'Address already in use' "$err" || return 1
  done
  return 1
}

# loopback_bound NAME: the value of `constexpr int NAME = VALUE;` in
# tests/support/loopback_address.h.
loopback_bound() {
  sed -n "s/^constexpr int $1 = \([0-9]*\);\$/\1/p" \
    "$(dirname "${BASH_SOURCE[0]}")/../tests/support/loopback_address.h"
}

# Ends the simulator, if it still runs.
stop_simulator() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
