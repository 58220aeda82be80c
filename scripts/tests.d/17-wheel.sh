#!/usr/bin/env bash
# The Python wheel: built from a copy of the repository's sources (pip wheel, and python3 -m
# build through an sdist), tagged for the platform, carrying the library it compiled; installed
# into a fresh virtual environment, it works from another folder with no variable set and no
# build tree.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
python=/usr/bin/python3
modules='("venv", "ensurepip", "pip", "setuptools", "wheel", "numpy")'
if ! "$python" -c "import importlib.util as u, sys
sys.exit(not all(map(u.find_spec, $modules)))" ||
  ! command -v git >/dev/null; then
  stage_missing "$python with venv, pip, setuptools, wheel and numpy, or git"
fi
work=$PWD/build-wheel
rm -rf "$work"
mkdir -p "$work/source" "$work/dist"
fail() { echo "FAILED: $*" >&2; exit 1; }

# The sources as a clean clone has them: tracked files and new ones, no build tree.
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/source"
export KERVEL_JOBS=${KERVEL_JOBS:-2}
(cd "$work/source" &&
  "$python" -m pip wheel --no-build-isolation --no-deps -w "$work/dist/pip" bindings/python \
    >"$work/pip-wheel.log" 2>&1) || { tail -30 "$work/pip-wheel.log"; fail "pip wheel"; }
wheels=("$work"/dist/pip/kervel-*.whl)
if "$python" -c 'import build' 2>/dev/null; then
  (cd "$work/source/bindings/python" &&
    "$python" -m build --no-isolation -o "$work/dist/build" >"$work/build.log" 2>&1) ||
    { tail -30 "$work/build.log"; fail "python3 -m build"; }
  tar tzf "$work"/dist/build/kervel-*.tar.gz >"$work/sdist.list"
  grep -q '/native/src/CMakeLists.txt$' "$work/sdist.list" ||
    fail "the sdist does not carry the library's sources"
  wheels+=("$work"/dist/build/kervel-*.whl)
elif [ -n "${CI:-}" ]; then
  fail "python3 -m build is needed under CI (python3-build)"
else
  echo "python3 -m build not found: only pip wheel is checked"
fi

for wheel in "${wheels[@]}"; do
  name=$(basename "$wheel")
  case "$name" in
    *-py3-none-any.whl) fail "$name is tagged as pure Python" ;;
    *-py3-none-linux_*.whl) ;;
    *) fail "$name: unexpected tags" ;;
  esac
  unpacked=$work/unpacked-$(basename "$(dirname "$wheel")")
  "$python" -m zipfile -e "$wheel" "$unpacked"
  # The entry points of the library's ELF export list, and nothing else.
  # shellcheck disable=SC2046
  bash tests/check_exports.sh "$unpacked/kervel/libKervel.so" \
    $(sed -n 's/^ *\([A-Za-z0-9_]*\);$/\1/p' src/exports/kervel.map) \
    >/dev/null || fail "$name: the bundled library's exports"

  venv=$work/venv-$(basename "$(dirname "$wheel")")
  "$python" -m venv --system-site-packages "$venv"
  "$venv/bin/python" -m pip install -q --no-index --no-deps "$wheel"
  run=$work/run
  rm -rf "$run" && mkdir -p "$run"
  cp examples/data/sweden/sweden_males_2015_ages60_100.csv "$run/sweden.csv"
  # Nothing points at a library: no variable, no build tree, another folder.
  (cd "$run" && env -u KERVEL_LIBRARY -u PYTHONPATH -u LD_LIBRARY_PATH MPLBACKEND=Agg \
    "$venv/bin/python" - "$venv" <<'PY'
import sys
from pathlib import Path

import numpy as np

import kervel
from kervel import _lib

venv = Path(sys.argv[1]).resolve()
loaded = Path(_lib.library()._name).resolve()
assert venv in loaded.parents and loaded.name == "libKervel.so", loaded
assert Path(kervel.__file__).resolve().is_relative_to(venv), kervel.__file__
line = np.arange(12.0) * 0.5 + 3.0
gap = line.copy()
gap[[4, 5]] = np.nan
np.testing.assert_allclose(kervel.graduate(gap, h=1e3).values, line, rtol=1e-10)
rng = np.random.default_rng(1)
series = rng.normal(size=(300, 20))
batch = kervel.graduate_many(series, h=5.0, threads=4)
for k in (0, 137, 299):
    assert np.array_equal(batch.values[k], kervel.graduate(series[k], h=5.0).values)
print("wheel in", venv.name, "loads", loaded)
PY
  ) || fail "$name: the package in a fresh virtual environment"
  (cd "$run" && env -u KERVEL_LIBRARY -u PYTHONPATH -u LD_LIBRARY_PATH \
    "$venv/bin/kervel" graduate sweden.csv --deaths deaths --exposure exposure --h 1e5 \
    --out graduated.csv --quiet) || fail "$name: the kervel command"
  [ "$(wc -l < "$run/graduated.csv")" -eq 42 ] || fail "$name: the kervel command's output"
  echo "ok: $name installs into a fresh virtual environment and works"
done
