#!/usr/bin/env bash
# The scaling table: KVSM1 for n = 1e5 .. 1e8 (order 2) and KVSM2 for tables from 50 x 50 to
# 400 x 400 (orders 2, 2), each problem in a fresh process: the first call, the median of the
# calls after it, the time per unknown (ns; per unknown x w^2 for the tables, ps), and the peak
# resident memory that the calls added to the process (the caller's arrays excluded).
#   KERVEL_SCALING_MAX_N   largest KVSM1 size (default 100000000; the largest needs about 6 GB)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKERVEL_BUILD_TESTS=OFF \
  -DKERVEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "${KERVEL_JOBS:-4}" --target kervel_scaling >/dev/null
run=$build/bench/kervel_scaling
echo "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
echo
echo "| case | unknowns | w | first call ms | steady ms | per unknown (ns; tables: ps per unknown x w^2) | peak MB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for n in 100000 1000000 10000000 100000000; do
  [ "$n" -le "${KERVEL_SCALING_MAX_N:-100000000}" ] || continue
  reps=5
  [ "$n" -ge 100000000 ] && reps=2
  "$run" kvsm1 "$n" 2 "$reps"
done
for side in 50 100 200 300 400; do
  reps=5
  [ "$side" -ge 300 ] && reps=2
  # The time per unknown x w^2 is printed in ns; the table's column says ps: scale it.
  "$run" kvsm2 "$side" "$side" 2 "$reps" | awk -F'|' -v OFS='|' '{ $7 = sprintf(" %.2f ", $7 * 1000) } 1'
done
