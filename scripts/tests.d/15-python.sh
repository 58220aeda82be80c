#!/usr/bin/env bash
# The Python package and its command line, over the library of the native build in build/.
set -euo pipefail
python=/usr/bin/python3
if ! "$python" -c 'import numpy, matplotlib, pytest' 2>/dev/null; then
  if [ -n "${CI:-}" ]; then
    echo "python3 with numpy, matplotlib and pytest is needed (scripts/install_deps.sh)" >&2
    exit 1
  fi
  echo "skipped: $python with numpy, matplotlib and pytest not found (scripts/install_deps.sh)"
  exit 0
fi
# pandas, Dask and tqdm are optional for the package: their tests skip themselves without them,
# except under CI, where scripts/install_deps.sh has installed them.
if [ -n "${CI:-}" ] && ! "$python" -c 'import pandas, dask.dataframe, distributed, tqdm'; then
  echo "python3 with pandas, dask, distributed and tqdm is needed under CI (scripts/install_deps.sh)" >&2
  exit 1
fi
library=build/src/libKervel.so
cases=build/tests/cases_expected.txt
if [ ! -f "$library" ] || [ ! -f "$cases" ]; then
  # Normally stage 10 has built the library and written the shared cases' result lines.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "${KERVEL_JOBS:-2}" --target Kervel kervel_tests
  build/tests/kervel_tests --gtest_filter='CaseTable.*' >/dev/null
fi
export KERVEL_LIBRARY="$PWD/$library"
export KERVEL_CASES_RESULTS="$PWD/$cases"
export MPLBACKEND=Agg
export PYTHONDONTWRITEBYTECODE=1
"$python" -m pytest -q -p no:cacheprovider bindings/python/tests
