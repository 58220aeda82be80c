#!/usr/bin/env bash
# The whole test suite under valgrind memcheck, on a Release build of its own: any memory error,
# any use of an undefined value and any leaked block fail the stage.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
command -v valgrind >/dev/null 2>&1 || stage_missing valgrind
cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Release -DKERVEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-valgrind -j "${KERVEL_JOBS:-2}" --target kervel_tests
# One valgrind process for the whole gtest binary: the start-up cost is paid once.
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --track-origins=yes --quiet \
  build-valgrind/tests/kervel_tests --gtest_brief=1
