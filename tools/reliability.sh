#!/usr/bin/env bash
# The reliability runs, each timed: every test built with AddressSanitizer
# and UndefinedBehaviorSanitizer, the scenarios with the tool under valgrind
# memcheck, and the fuzz targets. Any finding fails. Expects the default
# build (tools/test.sh) to be there already, for memcheck.
#   bash tools/reliability.sh [FUZZ_SECONDS_PER_TARGET]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

timed() {
  local name="$1"
  shift
  local started
  started=$(date +%s)
  "$@"
  echo "reliability: $name passed in $(($(date +%s) - started)) s"
}

timed "asan+ubsan (every test)" cmake --workflow --preset asan
timed "memcheck (every scenario)" ctest --preset memcheck
timed "fuzzing" bash tools/fuzz.sh "${1:-30}"
