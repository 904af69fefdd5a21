#!/usr/bin/env bash
# Builds the release tool, the simulator and the benchmarks, then measures:
# the in-process work per call (Google Benchmark), and whole runs timed from
# outside against the simulator over loopback, on addresses picked as it runs.
# Results go to standard output and to build/bench/results.md.
#   bash tools/bench.sh            5 runs of each, a 10 s configuration manager
#   bash tools/bench.sh --brief    1 run, a 1 s manager: shows that it runs
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
wait_ms=10000
min_time=0.5
if [ "${1:-}" = --brief ]; then
  runs=1
  wait_ms=1000
  min_time=0.01
fi
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

out=build/bench/results.md
{
  echo "## In process, per call"
  echo '```'
  build/bench/bench/quennwick_in_process_bench --benchmark_min_time="$min_time" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>&1
  echo '```'
  echo
  echo "## Whole runs, $runs of each, medians"
  build/bench/bench/quennwick_process_bench --tool build/bench/Quennwick \
    --sim build/bench/sim/quennwick-sim \
    --manager build/bench/bench/quennwick_bench_manager \
    --yardstick build/bench/bench/quennwick_c_yardstick \
    --runs "$runs" --wait-ms "$wait_ms"
} | tee "$out"
