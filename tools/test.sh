#!/usr/bin/env bash
# Every test: configure, build and test on Linux, then the Windows leg
# (cross-built with MinGW-w64, tests under wine, the zip made). What either
# leg needs is installed first. The Windows leg's scenarios use the Linux
# build's simulator and runner, so the Linux leg comes first.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "tools/test.sh: every test: the Linux leg (build/default), then the" \
  "Windows leg (MinGW-w64 build in build/windows, its tests under wine)"
bash tools/install-deps.sh windows
cmake --workflow --preset test
status=0
QUENNWICK_HOST_BUILD="$PWD/build/default" cmake --workflow --preset windows || status=$?
# wine's server would linger for a few seconds after the last test.
WINEPREFIX="$PWD/build/wineprefix" wineserver --kill 2>/dev/null || true
exit "$status"
