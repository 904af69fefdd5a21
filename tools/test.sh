#!/usr/bin/env bash
# Every test: configure, build and test on Linux, then the Windows leg
# (cross-built with MinGW-w64, tests under wine, the zip made) when MinGW-w64
# and wine are installed. The Windows leg's scenarios use the Linux build's
# simulator and runner, so the Linux leg comes first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh test
cmake --workflow --preset test
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 &&
  command -v wine >/dev/null 2>&1; then
  status=0
  # The Linux build just made has the simulator and the runner that the
  # Windows leg's scenarios use.
  QUENNWICK_HOST_BUILD="$PWD/build/default" cmake --workflow --preset windows || status=$?
  # wine's server would linger for a few seconds after the last test.
  WINEPREFIX="$PWD/build/wineprefix" wineserver --kill 2>/dev/null || true
  exit "$status"
fi
echo "tools/test.sh: SKIPPED the Windows leg: MinGW-w64 (x86_64-w64-mingw32-g++-posix)" \
  "or wine is not installed; 'bash tools/install-deps.sh windows' installs both."
