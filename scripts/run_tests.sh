#!/usr/bin/env bash
# Builds Kervel and runs every test suite: each stage in scripts/tests.d in turn. A stage whose
# tools are missing says so and is skipped; any failing stage fails the whole run.
set -uo pipefail
cd "$(dirname "$0")/.."
export KERVEL_JOBS=${KERVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
failed=()
passed=0
for stage in scripts/tests.d/*.sh; do
  name=$(basename "$stage" .sh)
  echo "==== $name"
  start=$(date +%s)
  if bash "$stage"; then
    echo "==== $name: passed in $(( $(date +%s) - start )) s"
    passed=$((passed + 1))
  else
    echo "==== $name: FAILED"
    failed+=("$name")
  fi
done
[ ${#failed[@]} -gt 0 ] && echo "failed stages: ${failed[*]}"
echo "stages: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
