#!/usr/bin/env bash
# The whole test suite again, built by clang with AddressSanitizer (leak detection included) and
# UndefinedBehaviorSanitizer. Every report is fatal (-fno-sanitize-recover=all), so the stage
# passes only when no test made any report.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
command -v clang++ >/dev/null 2>&1 || stage_missing clang++
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DKERVEL_SANITIZE=address,undefined -DKERVEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-asan -j "${KERVEL_JOBS:-2}"
ctest --test-dir build-asan -j "${KERVEL_JOBS:-2}" --output-on-failure
