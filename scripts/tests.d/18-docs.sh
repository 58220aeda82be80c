#!/usr/bin/env bash
# The documentation's examples: every fenced block of README.md and docs/*.md is compiled and
# run, or marked as not run (docs/testing.md), and the Quick start's example script runs and
# writes the files it names.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
python=/usr/bin/python3
if ! "$python" -c 'import numpy, matplotlib' 2>/dev/null || ! command -v cc >/dev/null; then
  stage_missing "$python with numpy and matplotlib, or a C compiler"
fi
stage_native_build Kervel
"$python" tests/docs/check_examples.py

log=build/run_example.log
fail() { echo "FAILED: $*" >&2; exit 1; }
bash scripts/run_example.sh >"$log" 2>&1 || { tail -30 "$log"; fail "run_example.sh"; }
for f in sweden_males_2015 gotland_males_2015 denmark_males_1974_2012; do
  for ext in csv png; do
    [ -s "out/$f.$ext" ] || fail "run_example.sh wrote no out/$f.$ext"
  done
  grep -q "out/$f.csv  out/$f.png" "$log" || fail "run_example.sh does not name out/$f"
done
echo "ok: run_example.sh wrote and named its six files"
