#!/bin/sh
# Configures, builds and runs the colour kernel benchmark on one core, then prints the
# median and the minimum of each benchmark over the repetitions, run in random interleaved
# order so that the load of a shared machine spreads evenly over them.
#
#   bench/run-kernels.sh [build-dir]      (default: build-bench beside this folder)
#
# Environment: BENCH_CPU (the core, default 2), BENCH_REPETITIONS (default 9),
# BENCH_FILTER (a benchmark name pattern, default all).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-bench"}
cpu=${BENCH_CPU:-2}
repetitions=${BENCH_REPETITIONS:-9}
filter=${BENCH_FILTER:-.}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_BENCH=ON -DMEDIA_AGENT_TESTS=OFF >/dev/null
cmake --build "$build" --target kernels_bench -j8 >/dev/null
taskset -c "$cpu" "$build/bench/kernels_bench" --benchmark_filter="$filter" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true 2>&1 | grep -v -E '_(mean|stddev|cv)\b'
