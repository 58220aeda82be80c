#!/usr/bin/env bash
# Builds the library and graduates the bundled mortality data: first with the C example hosts,
# then with the Python command line, which chooses the smoothing factors by generalised
# cross-validation and writes CSV files and plots into out/.
#   KERVEL_BUILD_DIR    the build folder (default build)
#   KERVEL_EXAMPLE_OUT  the folder of the CSV files and plots (default out)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${KERVEL_BUILD_DIR:-build}"
out="${KERVEL_EXAMPLE_OUT:-out}"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target Kervel graduate_mortality graduate_table >/dev/null
"$build/examples/graduate_mortality"
echo
"$build/examples/graduate_table"
echo

python=/usr/bin/python3
[ -x "$python" ] || python=python3
if ! "$python" -c 'import numpy, matplotlib' 2>/dev/null; then
  echo "The Python part needs python3 with numpy and matplotlib (Debian: python3-numpy" \
       "python3-matplotlib; scripts/install_deps.sh installs them)." >&2
  exit 1
fi
case "$build" in
  /*) export KERVEL_LIBRARY="$build/src/libKervel.so" ;;
  *) export KERVEL_LIBRARY="$PWD/$build/src/libKervel.so" ;;
esac
export PYTHONPATH="$PWD/bindings/python${PYTHONPATH:+:$PYTHONPATH}"
export MPLBACKEND=Agg
kervel() { "$python" -m kervel "$@"; }
mkdir -p "$out"
sweden=examples/data/sweden
denmark=examples/data/denmark

echo "The C hosts above call KVSM1 and KVSM2 themselves: the crude rates graduated by least"
echo "squares at given factors (order 3, h = 1e7 for Sweden; h = 2e4, v = 1e3 for Denmark)."
echo "The command line below graduates the same data by the Poisson model of the deaths, the"
echo "factors chosen by GCV, with 95 % limits: its rates differ from theirs."
echo
echo "== Sweden, males, 2015, ages 60-100+: death rates, Poisson model, h chosen by GCV"
kervel graduate "$sweden/sweden_males_2015_ages60_100.csv" --label age \
  --deaths deaths --exposure exposure --h gcv \
  --title "Sweden, males, 2015: death rates by age" \
  --out "$out/sweden_males_2015.csv" --plot "$out/sweden_males_2015.png"
echo
echo "== Gotland (a small population), males, 2015: the same, h chosen by GCV"
kervel graduate "$sweden/gotland_males_2015_ages60_100.csv" --label age \
  --deaths deaths --exposure exposure --h gcv \
  --title "Gotland, males, 2015: death rates by age" \
  --out "$out/gotland_males_2015.csv" --plot "$out/gotland_males_2015.png"
echo
echo "== Denmark, males, ages 40-99+ x years 1974-2012: both factors chosen by GCV (a few seconds)"
kervel graduate2d --deaths "$denmark/denmark_males_deaths_matrix.csv" \
  --exposure "$denmark/denmark_males_exposure_matrix.csv" --h gcv \
  --title "Denmark, males: death rates by age and calendar year" \
  --out "$out/denmark_males_1974_2012.csv" --plot "$out/denmark_males_1974_2012.png"
echo
case "$out" in /*) where="$out" ;; *) where="$PWD/$out" ;; esac
echo "The graduated tables and their plots are in $where/:"
for f in sweden_males_2015 gotland_males_2015 denmark_males_1974_2012; do
  echo "  $out/$f.csv  $out/$f.png"
done
