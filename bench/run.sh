#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all in one process against OpenBLAS (held to
# one thread) and the reference LAPACK, with repetitions in random interleaved order; then
# prints the table of median times, operation rates and median ratios, and the peak memory of
# one KVSM2 call. Extra arguments go to the benchmark program (e.g. --benchmark_filter=KVSM1).
#   KERVEL_BENCH_REPS   repetitions (default 5)
#   KERVEL_BENCH_WARM   1: keep freed memory in the process (glibc tunables), so that the large
#                       blocks of each call are not mapped afresh and faulted in page by page
#   KERVEL_BENCH_NO_THP 1: run without transparent huge pages, as where none are at hand
#   KERVEL_BENCH_SCALING  1: then print the scaling table of bench/scaling.sh as well
#   KERVEL_BENCH_CLI    0: leave out the command line's run on a long-format file
#                       (bench/python/bench_cli.py, about a minute)
#   KERVEL_BENCH_PEERS  0: leave out the front ends' rows: many series on one weight pattern
#                       against a precomputed hat matrix in numpy, the cost of one call from
#                       Python, and from R when the package is installed (R_LIBS)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKERVEL_BUILD_TESTS=OFF \
  -DKERVEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target kervel_bench kervel_peak >/dev/null
export OPENBLAS_NUM_THREADS=1
if [ "${KERVEL_BENCH_WARM:-0}" = 1 ]; then
  export GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=1099511627776
fi
json="$build/bench-$(date +%Y%m%d-%H%M%S).json"
grep -m1 'model name' /proc/cpuinfo 2>/dev/null || true
thp=/sys/kernel/mm/transparent_hugepage
if [ -r $thp/enabled ]; then
  echo "transparent huge pages: $(cat $thp/enabled), defrag $(cat $thp/defrag)$(
    [ "${KERVEL_BENCH_NO_THP:-0}" = 1 ] && echo ', disabled for this run')"
fi
"$build/bench/kervel_bench" --benchmark_repetitions="${KERVEL_BENCH_REPS:-5}" \
  --benchmark_enable_random_interleaving=true --benchmark_out="$json" \
  --benchmark_out_format=json "$@" >/dev/null
python3 bench/report.py "$json"
if [ -x /usr/bin/time ]; then
  echo
  echo "Peak memory of KVSM2, 200 x 200, orders (2, 2):"
  /usr/bin/time -v "$build/bench/kervel_peak" 200 200 2 2 2>&1 |
    grep -E 'status|Maximum resident' | sed 's/^[[:space:]]*//'
fi
if [ "${KERVEL_BENCH_SCALING:-0}" = 1 ]; then
  echo
  bash bench/scaling.sh
fi
if [ "${KERVEL_BENCH_CLI:-1}" = 1 ] && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  echo
  echo "The command line on a long-format file (bench/python/bench_cli.py):"
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target Kervel >/dev/null
  PYTHONPATH=bindings/python KERVEL_LIBRARY="$PWD/$build/src/libKervel.so" \
    /usr/bin/python3 bench/python/bench_cli.py
fi
if [ "${KERVEL_BENCH_PEERS:-1}" = 1 ] && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target Kervel >/dev/null
  echo
  echo "Many series on one weight pattern (bench/python/bench_batch_shared.py):"
  PYTHONPATH=bindings/python KERVEL_LIBRARY="$PWD/$build/src/libKervel.so" \
    /usr/bin/python3 bench/python/bench_batch_shared.py
  echo
  echo "One call from Python (bench/python/bench_calls.py):"
  PYTHONPATH=bindings/python KERVEL_LIBRARY="$PWD/$build/src/libKervel.so" \
    /usr/bin/python3 bench/python/bench_calls.py
  if command -v Rscript >/dev/null && Rscript -e 'library(kervel)' >/dev/null 2>&1; then
    echo
    echo "One call from R (bench/r/bench_calls.R):"
    Rscript bench/r/bench_calls.R
  fi
fi
