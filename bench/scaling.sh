#!/usr/bin/env bash
# The scaling table: KVSM1 for n = 1e5 .. 1e8 (order 2) and KVSM2 for tables from 50 x 50 to
# 400 x 400 (orders 2, 2), each problem in a fresh process: the first call, the median of the
# calls after it, the time per unknown (ns; per unknown x w^2 for the tables, ps), and the peak
# resident memory that the calls added to the process (the caller's arrays excluded).
# Then the choice table: KVST1 choosing h by REML and by GCV for n = 1e5 and 1e6 (order 2; 1e7
# on request, below) and KVST2 choosing (h, v) for tables from 50 x 50 to 200 x 200 (orders
# 2, 2), standard errors included, each in a fresh process: the first call, the median of the
# calls after it (none after the first at n = 1e7 and 200 x 200), the graduations the search
# reports, the factors chosen, the median time of one plain KVSM1 or KVSM2 graduation at those
# factors, the choice in such graduations (factorisation-equivalents) and the peak memory.
# Both tables together take about four minutes on one core of a 2.4 GHz machine.
#   KERVEL_SCALING_MAX_N   largest KVSM1 size (default 100000000; the largest needs about 6 GB)
#   KERVEL_SCALING_CHOICE  0: leave out the choice table
#   KERVEL_SCALING_CHOICE_MAX_N  largest unknowns of a choice row (default 1000000;
#                          10000000 adds the rows of n = 1e7, about 75 s more)
#   KERVEL_SCALING_CPUS    cores to run on (taskset -c; default: any)
#   KERVEL_BENCH_BUILD     0: run the program as last built, without building it first
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
if [ "${KERVEL_BENCH_BUILD:-1}" = 1 ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKERVEL_BUILD_TESTS=OFF \
    -DKERVEL_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$build" -j "${KERVEL_JOBS:-4}" --target kervel_scaling >/dev/null
fi
run=$build/bench/kervel_scaling
if [ -n "${KERVEL_SCALING_CPUS:-}" ]; then
  run="taskset -c $KERVEL_SCALING_CPUS $run"
fi
echo "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
echo
echo "| case | unknowns | w | first call ms | steady ms | per unknown (ns; tables: ps per unknown x w^2) | peak MB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for n in 100000 1000000 10000000 100000000; do
  [ "$n" -le "${KERVEL_SCALING_MAX_N:-100000000}" ] || continue
  reps=5
  [ "$n" -ge 100000000 ] && reps=2
  $run kvsm1 "$n" 2 "$reps"
done
for side in 50 100 200 300 400; do
  reps=5
  [ "$side" -ge 300 ] && reps=2
  # The time per unknown x w^2 is printed in ns; the table's column says ps: scale it.
  $run kvsm2 "$side" "$side" 2 "$reps" | awk -F'|' -v OFS='|' '{ $7 = sprintf(" %.2f ", $7 * 1000) } 1'
done
[ "${KERVEL_SCALING_CHOICE:-1}" = 1 ] || exit 0
max=${KERVEL_SCALING_CHOICE_MAX_N:-1000000}
echo
echo "| choice | unknowns | w | first call ms | steady ms | graduations | factors chosen | plain graduation ms | factorisation-equivalents | peak MB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in 100000 1000000 10000000; do
  [ "$n" -le "$max" ] || continue
  reps=3
  [ "$n" -ge 1000000 ] && reps=2
  [ "$n" -ge 10000000 ] && reps=0
  for crit in reml gcv; do
    $run kvst1 "$n" 2 "$crit" "$reps"
  done
done
for side in 50 100 200; do
  [ $((side * side)) -le "$max" ] || continue
  reps=3
  [ "$side" -ge 100 ] && reps=2
  [ "$side" -ge 200 ] && reps=0
  for crit in reml gcv; do
    $run kvst2 "$side" "$side" 2 "$crit" "$reps"
  done
done
