#!/usr/bin/env bash
# Fuzzes each entry point for a bounded time (KERVEL_FUZZ_SECONDS per target; by default 60 s
# for KVSM1, KVSM2 and SolvEq, 30 s for the others) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the committed seed corpus in fuzz/corpus/<target>/.
# A crash, a sanitizer report or a broken promise of the library fails the stage and leaves the
# input in build-fuzz/artifacts/.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
command -v clang++ >/dev/null 2>&1 || stage_missing clang++
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKERVEL_SANITIZE=address,undefined -DKERVEL_BUILD_FUZZERS=ON -DKERVEL_BUILD_TESTS=OFF \
  -DKERVEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-fuzz -j "${KERVEL_JOBS:-2}"
mkdir -p build-fuzz/artifacts
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in kvsm1 kvsm2 solveq kvsm1n kvsm2n kvst1 kvst2 kvpo1 kvpo2; do
  # A minute for each of the first three targets, half that for the newer ones: the stage stays
  # near six minutes of fuzzing.
  case $target in
    kvsm1 | kvsm2 | solveq) seconds=${KERVEL_FUZZ_SECONDS:-60} ;;
    *) seconds=${KERVEL_FUZZ_SECONDS:-30} ;;
  esac
  # New inputs go to the build directory's corpus; the committed seeds are only read.
  mkdir -p "build-fuzz/corpus/$target"
  log=build-fuzz/fuzz_$target.log
  if "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
      "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz_$target: $runs executions in ${seconds} s ($rate per second, $cov), nothing found"
  else
    echo "fuzz_$target: FAILED, input saved in build-fuzz/artifacts/"
    grep -v '^"\|^#[0-9]' "$log" | tail -40
    status=1
  fi
done
exit $status
