#!/usr/bin/env bash
# Builds the library and graduates the bundled mortality data with the example host.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target graduate_mortality >/dev/null
./build/examples/graduate_mortality
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target graduate_table >/dev/null
echo
./build/examples/graduate_table
