#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a bounded
# time, starting from the kept corpus in tests/fuzz/corpus. New inputs go to
# build/fuzz/corpus, never into the repository; an input that breaks a
# property or crashes is written to build/fuzz/findings and fails the run.
# Such an input belongs in tests/fuzz/corpus and, as a case, in the unit
# tests.
#   bash tools/fuzz.sh [SECONDS_PER_TARGET]   (default 30, at most 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
if [ "$seconds" -gt 60 ]; then
  seconds=60
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

status=0
for target in command_line reply_recognition reply_gathering; do
  work="build/fuzz/corpus/$target"
  findings="build/fuzz/findings"
  log="build/fuzz/$target.log"
  mkdir -p "$work" "$findings"
  started=$(date +%s)
  if build/fuzz/tests/fuzz/quennwick_fuzz_"$target" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "fuzz $target: $runs runs in $(($(date +%s) - started)) s, no finding"
  else
    echo "fuzz $target: FINDING after $(($(date +%s) - started)) s; the input is in $findings:"
    grep -E 'property broken|ERROR|SUMMARY|Test unit written' "$log" || tail -20 "$log"
    status=1
  fi
done
exit "$status"
