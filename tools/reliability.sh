#!/usr/bin/env bash
# The reliability runs, each timed: every test built with AddressSanitizer
# and UndefinedBehaviorSanitizer, the scenarios with the tool under valgrind
# memcheck, the fuzz targets, and a seeded storm of stop requests over
# whole runs. Any finding fails. Expects the default build (tools/test.sh)
# to be there already, for memcheck and the storm.
#   bash tools/reliability.sh [FUZZ_SECONDS_PER_TARGET] [STORM_RUNS] [STORM_SEED]
#   (defaults 30, 240 and 1000; a storm run that breaks a rule prints the
#   seed that repeats it with --seed SEED --runs 1)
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
timed "signal storm" build/default/tests/quennwick_signal_storm \
  --runs "${2:-240}" --seed "${3:-1000}" --parallel 24
