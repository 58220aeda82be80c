#!/usr/bin/env bash
# The benchmarks, built by the native stage, each run once at a tiny size: they must run without
# an error against every LAPACK that loads. Skipped when Google Benchmark was not found; the
# LAPACK comparisons are left out when LAPACK is missing.
set -euo pipefail
bench=build/bench/kervel_bench
if [ ! -x "$bench" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "${KERVEL_JOBS:-2}" --target kervel_bench 2>/dev/null || true
fi
if [ ! -x "$bench" ]; then
  echo "skipped: Google Benchmark not found, benchmarks not built"
  exit 0
fi
out=$(KERVEL_BENCH_SMOKE=1 OPENBLAS_NUM_THREADS=1 "$bench" 2>&1)
echo "$out" | grep -E 'not loaded' || true
echo "$out" | grep -E '^(KVSM|KVST|KVPO|Band|Solv|Heap)' | sed 's/  */ /g'
if echo "$out" | grep -q 'ERROR OCCURRED'; then
  echo "a benchmark reported an error"
  exit 1
fi
count=$(echo "$out" | grep -cE '^(KVSM|KVST|KVPO|Band|Solv|Heap)')
echo "$count benchmark runs"
[ "$count" -gt 0 ]
