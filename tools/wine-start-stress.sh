#!/usr/bin/env bash
# Starts the Windows stand-in configuration manager COUNT times, 48 at a
# time, the way Quennwick.exe starts a manager: by a program under wine
# (wine's cmd), with CreateProcessW. Counts the starts in which the
# stand-in never ran, and prints wine's own error lines for them. Shows
# whether wine's start is sound on this host (docs/windows.md).
#   bash tools/wine-start-stress.sh [--randomised] COUNT
# --randomised leaves the address-space layout randomised, as wine runs
# without tools/wine-run.sh; by default the layout is fixed, as the tests
# run it. Needs the Windows build (build/windows). It starts and in the end
# stops the project's wine server, so it does not run beside the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
layout=fixed
if [ "${1:-}" = "--randomised" ]; then
  layout=randomised
  shift
fi
count=${1:?usage: tools/wine-start-stress.sh [--randomised] COUNT}
stand_in=build/windows/tests/quennwick_stand_in_manager.exe
[ -f "$stand_in" ] || {
  echo "tools/wine-start-stress.sh: no $stand_in; build the windows preset first" >&2
  exit 2
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$PWD/build/wineprefix"
# err+all: the error lines that -all keeps back say why a start failed.
export WINEDEBUG=-all,err+all
export QUENNWICK_STAND_IN_EXIT=0
bash tools/wine-run.sh --start-server
stand_in_path="Z:$(realpath "$stand_in" | sed 's|/|\\|g')"

start_once() {
  local record="$work/record.$1"
  local start=(wine cmd /c "$stand_in_path")
  if [ "$layout" = fixed ]; then
    start=(setarch "$(uname -m)" -R "${start[@]}")
  fi
  QUENNWICK_STAND_IN_RECORD="Z:$record" "${start[@]}" >"$work/out.$1" 2>&1 \
    </dev/null || true
  if [ ! -s "$record" ]; then
    {
      echo "start $1: the stand-in did not run; wine said:"
      grep -E '^(err:|wine:)' "$work/out.$1" || echo "  (nothing)"
    } >>"$work/failed"
  fi
  rm -f "$work/out.$1" "$record"
}
export -f start_once
export work stand_in_path layout
started=$(date +%s)
# shellcheck disable=SC2016 # the inner shell expands $0
seq 1 "$count" | xargs -P 48 -n 1 bash -c 'start_once "$0"'
failed=$(grep -c '^start ' "$work/failed" 2>/dev/null || true)
cat "$work/failed" 2>/dev/null || true
echo "wine-start-stress: ${failed:-0} of $count starts failed, layout $layout," \
  "$(($(date +%s) - started)) s"
bash tools/wine-run.sh --stop-server
