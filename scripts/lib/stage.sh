# Sourced by every test stage in scripts/tests.d: the stage runs from the repository's root,
# whether run_tests.sh started it or someone ran it alone, and meets one rule for what it lacks.
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

# A tool or package the stage needs is missing: under CI (CI set, as .ci/run sets it) the stage
# fails, since scripts/install_deps.sh should have installed it; elsewhere it is skipped with the
# same message. Exits the stage either way.
stage_missing() {
  if [ -n "${CI:-}" ]; then
    echo "FAILED: missing $* (scripts/install_deps.sh installs it)" >&2
    exit 1
  fi
  echo "skipped: missing $* (scripts/install_deps.sh installs it)"
  exit 0
}

# Brings the native Release build in build/ up to date for the given targets (all of them when
# none is named) and, with --cases, writes the shared cases' result lines that other hosts are
# compared with. A stage that uses build/ calls it, so that it never reads a stale or missing
# build when run alone.
stage_native_build() {
  local cases=0 targets=()
  for t in "$@"; do
    if [ "$t" = --cases ]; then cases=1; else targets+=(--target "$t"); fi
  done
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "${KERVEL_JOBS:-2}" "${targets[@]}" >/dev/null
  if [ "$cases" = 1 ]; then
    build/tests/kervel_tests --gtest_filter='CaseTable.*' --gtest_brief=1 >/dev/null
  fi
}

# A part of the stage cannot run here for want of a tool: under CI the stage fails; elsewhere
# the part is skipped with the message and the stage goes on.
stage_part_missing() {
  if [ -n "${CI:-}" ]; then
    echo "FAILED: missing $* (scripts/install_deps.sh installs it)" >&2
    exit 1
  fi
  echo "SKIPPED: missing $* (scripts/install_deps.sh installs it)"
}
