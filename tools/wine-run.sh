#!/usr/bin/env bash
# Runs a Windows program under wine, with a wine prefix of the project's own
# (build/wineprefix unless WINEPREFIX says otherwise) and without wine's
# diagnostics, so that the program's output is all that shows. The prefix is
# made on first use, under a lock, since tests start many programs at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# Keep one wine server running between programs. With none left, the
# server exits at once, and a program that starts just then can fail to
# reach it (exit 1, no output). A server already running makes this one
# leave at once; tools/test.sh stops it at the end.
wineserver -p30 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
