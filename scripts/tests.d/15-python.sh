#!/usr/bin/env bash
# The Python package and its command line, over the library of the native build in build/.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
python=/usr/bin/python3
"$python" -c 'import numpy, matplotlib, pytest' 2>/dev/null ||
  stage_missing "$python with numpy, matplotlib and pytest"
# pandas and Dask are optional for the package: their tests skip themselves without them,
# except under CI, where scripts/install_deps.sh has installed them.
if [ -n "${CI:-}" ] && ! "$python" -c 'import pandas, dask.dataframe, distributed'; then
  stage_missing "$python with pandas, dask and distributed"
fi
library=build/src/libKervel.so
cases=build/tests/cases_expected.txt
stage_native_build Kervel kervel_tests --cases
export KERVEL_LIBRARY="$PWD/$library"
export KERVEL_CASES_RESULTS="$PWD/$cases"
export MPLBACKEND=Agg
export PYTHONDONTWRITEBYTECODE=1
"$python" -m pytest -q -p no:cacheprovider bindings/python/tests
