#!/usr/bin/env bash
# Runs a Windows program under wine, with a wine prefix of the project's own
# (build/wineprefix unless WINEPREFIX says otherwise) and without wine's
# diagnostics, so that the program's output is all that shows.
#   tools/wine-run.sh PROGRAM [ARGUMENTS...]
#   tools/wine-run.sh --start-server   what the tests' wine fixture starts with
#   tools/wine-run.sh --stop-server    and ends with
#
# One wine server serves every program, and it is started, with wine's
# background services, before the first program runs:
# - The first program after a new server starts those services, and they
#   inherit its standard output and error. A test that waits for the end of
#   a program's output would then wait until the services end. Started here
#   with their output on /dev/null, they hold nobody's pipes.
# - A server exits a few seconds after its last program, and a program that
#   starts just then cannot reach it (exit 1, no output). This server stays:
#   for the whole test run when the fixture starts it, otherwise for 10
#   minutes after its last program.
# The prefix is made on first use, with wine's null graphics driver, so that
# a program can have windows, hidden ones, without a display: the tool keeps
# one to hear of a log-off or a shut-down. A lock orders all of this, since
# tests start many programs at once.
#
# Every wine process runs with the address space laid out without
# randomisation (setarch -R, which the processes that wine starts in turn
# inherit). Debian's 64-bit wine has no preloader to reserve the addresses
# that wine needs at fixed places before the system maps anything, so with
# randomisation a new wine process now and then finds one of them taken
# and ends at once: "wine: failed to map the shared user data: c0000018"
# (STATUS_CONFLICTING_ADDRESSES), which WINEDEBUG=-all keeps silent, and
# exit code 1 before the program has run. tools/wine-start-stress.sh
# counts it: 3 failed starts in 6,000 randomised, 0 in 6,000 under
# setarch -R (docs/windows.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
# QUENNWICK_WINEDEBUG names wine debug channels for a test that reads what
# wine traces, such as +process for the calls that start a program.
export WINEDEBUG=${QUENNWICK_WINEDEBUG:--all}
mkdir -p "$(dirname "$WINEPREFIX")"
fixed_layout=(setarch "$(uname -m)" -R)

# Sets the null graphics driver where the prefix has another; only while no
# server of the prefix runs, since the services read it as they start and
# the server writes the registry to its files only as it ends.
use_null_graphics() {
  if ! grep -qx '"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    "${fixed_layout[@]}" wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics \
      /d null /f </dev/null >/dev/null 2>&1 9>&- || true
    wineserver --wait 9>&- || true
  fi
}

# Starts a server that stays `$1` (wineserver's -p), and the services,
# unless a server of this prefix is running already.
start_server() {
  (
    flock 9
    # What starts here lives on, so it must not hold the lock (9>&-).
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "${fixed_layout[@]}" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
      wineserver --wait 9>&- || true
      use_null_graphics
    elif [ "${2:-}" = --replaced ]; then
      use_null_graphics
    fi
    # Exit code 2: a server is running already; it was started here too.
    if wineserver "$1" </dev/null >/dev/null 2>&1 9>&-; then
      "${fixed_layout[@]}" wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Two failures of wine's own, each seen about once in 2,000 starts when the
# Windows leg ran its tests 48 at a time with the layout randomised. Both
# are still recognised, by their exact signature, so that should wine fail
# so again it costs one more start of one program, said in the test log:
# - wine ends the program with exit code 1 within a few hundredths of a
#   second and no output: the program never ran, since every one of ours
#   prints something first (the conflicting addresses above). It is started
#   once more.
# - glibc's loader asserts in dl-fini.c as wine ends the process, after the
#   program has run and printed all it had (exit code 127). A test program
#   whose report says its tests passed then counts as passed, and this says
#   so; anything else keeps its failure.
dl_fini_assertion="Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion \`ns != LM_ID_BASE || i == nloaded' failed!"
run_once() {
  local out err status=0
  out=$(mktemp)
  err=$(mktemp)
  "${fixed_layout[@]}" wine "$@" >"$out" 2>"$err" || status=$?
  if [ "$status" -eq 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "tools/wine-run.sh: wine ended $1 with exit code 1 before it printed anything, as wine's own start sometimes fails; starting it once more" >&2
    status=0
    "${fixed_layout[@]}" wine "$@" >"$out" 2>"$err" || status=$?
  fi
  cat "$out"
  if [ "$status" -eq 127 ] && [ "$(tail -n 1 "$err")" = "$dl_fini_assertion" ] &&
    grep -q '^\[  PASSED  \]' "$out" && ! grep -q '^\[  FAILED  \]' "$out"; then
    head -n -1 "$err" >&2
    echo "tools/wine-run.sh: glibc's loader failed as wine ended $1, after its report that its tests passed; the report stands" >&2
    status=0
  else
    cat "$err" >&2
  fi
  rm -f "$out" "$err"
  return "$status"
}

case "${1:-}" in
  --start-server)
    # A server left by a build may have only a few minutes left: replace it.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    start_server -p --replaced
    ;;
  --stop-server)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    start_server -p600
    # The scenario runner checks its own runs for wine's failed start, with
    # what only it can see: the device and the configuration manager.
    if [ -n "${QUENNWICK_WINE_ONE_START:-}" ]; then
      exec "${fixed_layout[@]}" wine "$@"
    fi
    run_once "$@"
    ;;
esac
