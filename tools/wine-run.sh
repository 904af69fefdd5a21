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
# The prefix is made on first use. A lock orders all of this, since tests
# start many programs at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all
mkdir -p "$(dirname "$WINEPREFIX")"

# Starts a server that stays `$1` (wineserver's -p), and the services,
# unless a server of this prefix is running already.
start_server() {
  (
    flock 9
    # What starts here lives on, so it must not hold the lock (9>&-).
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
      wineserver --wait 9>&- || true
    fi
    # Exit code 2: a server is running already; it was started here too.
    if wineserver "$1" </dev/null >/dev/null 2>&1 9>&-; then
      wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.lock"
}

case "${1:-}" in
  --start-server)
    # A server left by a build may have only a few minutes left: replace it.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    start_server -p
    ;;
  --stop-server)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    start_server -p600
    exec wine "$@"
    ;;
esac
