#!/usr/bin/env bash
# Every figure of docs/performance.md, from a build of the native preset: the
# machine, the benchmarks with their summary, and the instruction counts.
# Usage: bash bench/figures.sh [REPETITIONS]   (default 10)
# Run it on a quiet machine: other work on the same cores shows in the times.
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=${1:-10}
build=build/native

echo "== machine"
echo "nproc: $(nproc)"
grep -m1 'model name' /proc/cpuinfo | sed 's/^model name[[:space:]]*: /cpu: /'
echo "kernel: $(uname -r)"
echo "compiler: $(g++ --version | head -1)"
echo

echo "== benchmarks"
"$build/bench/drovel-bench" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_color=false
echo

echo "== instruction counts"
bash bench/callgrind.sh "$build"
echo

echo "== the simulator's run"
"$build/bench/drovel-bench-simulator" --benchmark_color=false
