#!/usr/bin/env bash
# The benchmarks, built by the native stage, each run once at a tiny size (and the Python batch
# benchmark, which checks its results against a loop of single calls): they must run without
# an error against every LAPACK that loads. Skipped when Google Benchmark was not found; the
# LAPACK comparisons are left out when LAPACK is missing.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
bench=build/bench/kervel_bench
stage_native_build Kervel
cmake --build build -j "${KERVEL_JOBS:-2}" --target kervel_bench >/dev/null 2>&1 || true
[ -x "$bench" ] || stage_missing "Google Benchmark (libbenchmark-dev): the benchmarks were not built"
out=$(KERVEL_BENCH_SMOKE=1 OPENBLAS_NUM_THREADS=1 "$bench" 2>&1)
echo "$out" | grep -E 'not loaded' || true
echo "$out" | grep -E '^(KVSM|KVST|KVPO|Band|Solv|Heap|Call)' | sed 's/  */ /g'
if echo "$out" | grep -q 'ERROR OCCURRED'; then
  echo "a benchmark reported an error"
  exit 1
fi
# The Python batch benchmark at a tiny size: it checks every batch result against the loop's;
# and the single calls' benchmark, once each.
if /usr/bin/python3 -c 'import numpy' 2>/dev/null && [ -f build/src/libKervel.so ]; then
  KERVEL_LIBRARY=build/src/libKervel.so PYTHONPATH=bindings/python PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 bench/python/bench_batch.py --series 200 --length 30 --repeat 1 \
    --threads 1,4 | sed 's/  */ /g'
  KERVEL_LIBRARY=build/src/libKervel.so PYTHONPATH=bindings/python PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 bench/python/bench_calls.py --repeat 1 --seconds 0.001 | sed 's/  */ /g'
fi

count=$(echo "$out" | grep -cE '^(KVSM|KVST|KVPO|Band|Solv|Heap|Call)')
echo "$count benchmark runs"
[ "$count" -gt 0 ]

