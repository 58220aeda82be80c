#!/usr/bin/env bash
# The whole test suite built by clang with ThreadSanitizer, which fails on any data race; the
# concurrency test runs mixed calls on several threads at once.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
command -v clang++ >/dev/null 2>&1 || stage_missing clang++
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DKERVEL_SANITIZE=thread -DKERVEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-tsan -j "${KERVEL_JOBS:-2}"
ctest --test-dir build-tsan -j "${KERVEL_JOBS:-2}" --output-on-failure
