# Starting and stopping quennwick-sim from the tools' scripts, which source
# this file. sim_pid is the running simulator's pid, or empty.
sim_pid=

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

# Ends the simulator, if it still runs.
stop_simulator() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
