#!/usr/bin/env bash
# Builds Kervel and runs its test suites: every stage in scripts/tests.d in turn, or only the
# stages named (by number, name or both: `run_tests.sh 10 python 60-fuzz`). Each stage builds
# what it needs. A stage whose tools are missing is skipped with a message, except under CI
# (CI set, as .ci/run sets it), where it fails; any failing stage fails the whole run.
set -uo pipefail
cd "$(dirname "$0")/.."
export KERVEL_JOBS=${KERVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
stages=()
if [ $# -eq 0 ]; then
  stages=(scripts/tests.d/*.sh)
else
  for want in "$@"; do
    match=()
    for stage in scripts/tests.d/*.sh; do
      name=$(basename "$stage" .sh)
      case "$name" in
        "$want" | "$want"-* | *-"$want") match+=("$stage") ;;
      esac
    done
    if [ ${#match[@]} -eq 0 ]; then
      echo "no stage named $want; the stages are:" >&2
      ls scripts/tests.d | sed 's/\.sh$//' >&2
      exit 2
    fi
    stages+=("${match[@]}")
  done
fi
failed=()
passed=0
for stage in "${stages[@]}"; do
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
