#!/usr/bin/env bash
# The library and its unit tests, built in Release with the warnings as errors.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "${KERVEL_JOBS:-2}"
ctest --test-dir build -j "${KERVEL_JOBS:-2}" --output-on-failure
