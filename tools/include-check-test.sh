#!/usr/bin/env bash
# Shows that tools/include-check.sh catches what it claims to: on a copy of
# the tree it must pass, and fail once each kind of wrong include is put
# in: against the layers with a trailing comment, indented after the #, a
# system header in a layer, a line it cannot read, and platform.h
# including a platform's own file.
#   bash tools/include-check-test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$root/app" "$root/bridge" "$root/launcher" "$root/link" "$root/platform" "$root/sim" "$scratch/"
bash "$root/tools/include-check.sh" "$scratch" >/dev/null ||
  { echo "include-check-test: the tree as it is fails the check" >&2; exit 1; }

failed=0
try() {
  local file=$1 line=$2
  cp "$scratch/$file" "$scratch/$file.kept"
  printf '%s\n' "$line" >>"$scratch/$file"
  if bash "$root/tools/include-check.sh" "$scratch" >/dev/null; then
    echo "include-check-test: not caught in $file: $line" >&2
    failed=1
  fi
  mv "$scratch/$file.kept" "$scratch/$file"
}
try link/simple_socket.cpp '#include "app/radio_link.h"  // upward, with a comment'
try link/simple_socket.cpp '#  include "bridge/step_pause.h"'
try link/simple_socket.cpp '#include <sys/socket.h>'
try launcher/process_launcher.cpp '#include <windows.h>'
try link/simple_socket.cpp '#include LINK_HEADER'
try platform/platform.h '#include "platform/posix/wide_text.h"'
[ "$failed" -eq 0 ] && echo "include-check-test: each of the six wrong includes is caught"
exit "$failed"
