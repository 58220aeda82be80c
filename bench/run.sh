#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all in one process against OpenBLAS (held to
# one thread) and the reference LAPACK, with repetitions in random interleaved order; then
# prints the table of median times, operation rates and median ratios, and the peak memory of
# one KVSM2 call. Extra arguments go to the benchmark program (e.g. --benchmark_filter=KVSM1).
#   KERVEL_BENCH_REPS   repetitions (default 5)
#   KERVEL_BENCH_WARM   1: keep freed memory in the process (glibc tunables), so that the large
#                       blocks of each call are not mapped afresh and faulted in page by page
#   KERVEL_BENCH_NO_THP 1: run without transparent huge pages, as where none are at hand
#   KERVEL_BENCH_SCALING  1: then print the scaling and choice tables of bench/scaling.sh as
#                       well (about five minutes; its own variables apply)
#   KERVEL_BENCH_CLI    0: leave out the command line's run on a long-format file
#                       (bench/python/bench_cli.py, about a minute)
#   KERVEL_BENCH_PEERS  0: leave out the front ends' and the peers' rows: many series on one
#                       weight pattern against a precomputed hat matrix in numpy, the cost of
#                       one call from Python, and from R when the package is installed (R_LIBS),
#                       and the graduations at a fixed factor against other solvers (below)
#   KERVEL_BENCH_SOLVERS  0: leave out only that last part, bench/python/bench_peers.py (about
#                       two minutes): KVSM1 (n = 1e3 .. 1e6) and KVSM2 (200 x 200, orders (2, 2)
#                       and (3, 3)) against scipy's solveh_banded and spsolve, and CHOLMOD
#                       through R's Matrix package where R has it; "quick" runs it on the
#                       smaller problems only (n up to 1e5, 100 x 100)
#   KERVEL_BENCH_R      0: leave out everything that runs R (CHOLMOD's rows, bench_calls.R)
#   KERVEL_BENCH_CPUS   cores to run the timed programs on (taskset -c, e.g. 4,5); the build
#                       is not held to them
#   KERVEL_BENCH_BUILD  0: run the programs as last built in build-bench, without building
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
build_targets() {
  [ "${KERVEL_BENCH_BUILD:-1}" = 1 ] || return 0
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "$@" >/dev/null
}
if [ "${KERVEL_BENCH_BUILD:-1}" = 1 ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKERVEL_BUILD_TESTS=OFF \
    -DKERVEL_BUILD_EXAMPLES=OFF >/dev/null
fi
build_targets kervel_bench kervel_peak
export OPENBLAS_NUM_THREADS=1
pin=()
if [ -n "${KERVEL_BENCH_CPUS:-}" ]; then
  pin=(taskset -c "$KERVEL_BENCH_CPUS")
  echo "held to cores $KERVEL_BENCH_CPUS"
fi
if [ "${KERVEL_BENCH_WARM:-0}" = 1 ]; then
  export GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=1099511627776
fi
json="$build/bench-$(date +%Y%m%d-%H%M%S).json"
grep -m1 'model name' /proc/cpuinfo 2>/dev/null || true
if [ -r /proc/cpuinfo ]; then
  flags=$(grep -m1 '^flags' /proc/cpuinfo)
  vector=SSE2
  case " $flags " in *" avx2 "*) vector=AVX2 ;; esac
  case " $flags " in *" avx512f "*) case " $flags " in *" avx512dq "*) case " $flags " in
    *" avx512vl "*) vector=AVX-512 ;; esac ;; esac ;; esac
  echo "vector unit: $vector (the widest kernel path this processor runs), load average:" \
    "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
fi
echo "OPENBLAS_NUM_THREADS=$OPENBLAS_NUM_THREADS${GLIBC_TUNABLES:+, GLIBC_TUNABLES=$GLIBC_TUNABLES}"
thp=/sys/kernel/mm/transparent_hugepage
if [ -r $thp/enabled ]; then
  echo "transparent huge pages: $(cat $thp/enabled), defrag $(cat $thp/defrag)$(
    [ "${KERVEL_BENCH_NO_THP:-0}" = 1 ] && echo ', disabled for this run')"
fi
${pin[@]+"${pin[@]}"} "$build/bench/kervel_bench" --benchmark_repetitions="${KERVEL_BENCH_REPS:-5}" \
  --benchmark_enable_random_interleaving=true --benchmark_out="$json" \
  --benchmark_out_format=json "$@" >/dev/null
python3 bench/report.py "$json"
if [ -x /usr/bin/time ]; then
  echo
  echo "Peak memory of KVSM2, 200 x 200, orders (2, 2):"
  ${pin[@]+"${pin[@]}"} /usr/bin/time -v "$build/bench/kervel_peak" 200 200 2 2 2>&1 |
    grep -E 'status|Maximum resident' | sed 's/^[[:space:]]*//'
fi
if [ "${KERVEL_BENCH_SCALING:-0}" = 1 ]; then
  echo
  KERVEL_SCALING_CPUS=${KERVEL_BENCH_CPUS:-} bash bench/scaling.sh
fi
if [ "${KERVEL_BENCH_CLI:-1}" = 1 ] && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  echo
  echo "The command line on a long-format file (bench/python/bench_cli.py):"
  build_targets Kervel
  PYTHONPATH=bindings/python KERVEL_LIBRARY="$PWD/$build/src/libKervel.so" \
    ${pin[@]+"${pin[@]}"} /usr/bin/python3 bench/python/bench_cli.py
fi
if [ "${KERVEL_BENCH_PEERS:-1}" = 1 ] && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  build_targets Kervel
  echo
  echo "Many series on one weight pattern (bench/python/bench_batch_shared.py):"
  PYTHONPATH=bindings/python KERVEL_LIBRARY="$PWD/$build/src/libKervel.so" \
    ${pin[@]+"${pin[@]}"} /usr/bin/python3 bench/python/bench_batch_shared.py
  echo
  echo "One call from Python (bench/python/bench_calls.py):"
  PYTHONPATH=bindings/python KERVEL_LIBRARY="$PWD/$build/src/libKervel.so" \
    ${pin[@]+"${pin[@]}"} /usr/bin/python3 bench/python/bench_calls.py
  if [ "${KERVEL_BENCH_R:-1}" = 1 ] && command -v Rscript >/dev/null &&
    Rscript -e 'library(kervel)' >/dev/null 2>&1; then
    echo
    echo "One call from R (bench/r/bench_calls.R):"
    ${pin[@]+"${pin[@]}"} Rscript bench/r/bench_calls.R
  fi
  solvers=${KERVEL_BENCH_SOLVERS:-1}
  if [ "$solvers" != 0 ] && /usr/bin/python3 -c 'import scipy' 2>/dev/null; then
    echo
    echo "A graduation at a fixed factor against other solvers (bench/python/bench_peers.py):"
    peer_args=()
    [ "$solvers" = quick ] && peer_args+=(--quick)
    [ "${KERVEL_BENCH_R:-1}" = 1 ] || peer_args+=(--no-r)
    KERVEL_LIBRARY="$PWD/$build/src/libKervel.so" \
      ${pin[@]+"${pin[@]}"} /usr/bin/python3 bench/python/bench_peers.py ${peer_args[@]+"${peer_args[@]}"}
  elif [ "$solvers" != 0 ]; then
    echo
    echo "scipy is not installed: the rows against other solvers are left out"
  fi
fi
