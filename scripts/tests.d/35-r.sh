#!/usr/bin/env bash
# The R package: builds its source tarball, runs R CMD check --as-cran on it (no ERROR and no
# WARNING allowed), installs it into a temporary library and graduates the bundled data through
# it, comparing with the command line. Inside the check, the package's tests compare the shared
# case table with the result lines of the native build, and every choice of factors, value,
# standard error and statistic with the Python package's on the bundled data, bit for bit.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
packages=(r-base-core r-base-dev r-cran-testthat r-cran-knitr r-cran-rmarkdown pandoc qpdf tidy
  texlive-latex-base texlive-fonts-recommended texlive-latex-recommended)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    stage_missing "Debian packages ${missing[*]}"
  fi
fi

cases=build/tests/cases_expected.txt
stage_native_build Kervel kervel_tests --cases

jobs=${KERVEL_JOBS:-2}
[ "$jobs" -gt 4 ] && jobs=4
export MAKEFLAGS="-j$jobs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The build's output is shown when it fails (a vignette that does not knit, for instance).
bash scripts/build_r_package.sh "$work" > "$work/build.txt" 2>&1 ||
  { cat "$work/build.txt"; echo "scripts/build_r_package.sh failed" >&2; exit 1; }
tarball=$(tail -n 1 "$work/build.txt")
echo "tarball: $(basename "$tarball"), $(stat -c %s "$tarball") bytes"

# The check must not reach the network: no CRAN incoming checks, no time server.
export _R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false
export _R_CHECK_SYSTEM_CLOCK_=false
# The PDF manual's monospaced font: inconsolata when TeX has it, else the default one.
if ! kpsewhich zi4.sty >/dev/null 2>&1 && ! kpsewhich inconsolata.sty >/dev/null 2>&1; then
  export R_RD4PDF="times,hyper"
fi
export KERVEL_CASE_TABLE="$PWD/tests/cases/case_table.h"
export KERVEL_CASES_RESULTS="$PWD/$cases"
# The Python package's figures for the statistics tests, through the native build's library.
python_ok=0
if /usr/bin/python3 -c 'import numpy' 2>/dev/null && [ -f build/src/libKervel.so ]; then
  KERVEL_LIBRARY="$PWD/build/src/libKervel.so" PYTHONPATH="$PWD/bindings/python" \
    /usr/bin/python3 tests/r/statistics_figures.py "$PWD" > "$work/python_figures.txt"
  export KERVEL_PYTHON_FIGURES="$work/python_figures.txt"
  python_ok=1
elif [ -n "${CI:-}" ]; then
  stage_missing "/usr/bin/python3 with numpy, for the Python figures"
else
  echo "note: /usr/bin/python3 with numpy not found: the comparison with Python is skipped"
fi
status=0
(cd "$work" && R CMD check --as-cran "$tarball") > "$work/check.txt" 2>&1 || status=$?
sed -n '/^Status:/p' "$work/check.txt"
if [ "$status" -ne 0 ] || grep -Eq '^Status:.*(ERROR|WARNING)' "$work/check.txt"; then
  cat "$work/check.txt"
  [ -f "$work/kervel.Rcheck/tests/testthat.Rout.fail" ] &&
    tail -n 60 "$work/kervel.Rcheck/tests/testthat.Rout.fail"
  echo "R CMD check --as-cran reported an ERROR or a WARNING" >&2
  exit 1
fi
grep -A3 -E '\.\.\. NOTE$' "$work/check.txt" || true
# The shared cases and the Python figures ran (the environment above names their files), none
# was skipped.
rout=$work/kervel.Rcheck/tests/testthat.Rout
skips=$((1 - python_ok))
if ! grep -Eq "FAIL 0 \| WARN 0 \| SKIP $skips \| PASS [0-9]+" "$rout"; then
  tail -n 20 "$rout"
  echo "the package's tests skipped or failed some test" >&2
  exit 1
fi

# Installed into a temporary library: the Swedish rates graduated with h chosen by GCV, and the
# Poisson graduation with h chosen by REML, give the command line's values and standard errors,
# digit for digit; the Poisson rates are then extended to age 110.
mkdir -p "$work/lib"
R CMD INSTALL --no-test-load -l "$work/lib" "$tarball" > "$work/install.txt" 2>&1 ||
  { cat "$work/install.txt"; exit 1; }
sweden=examples/data/sweden/sweden_males_2015_ages60_100.csv
cli=""
if /usr/bin/python3 -c 'import numpy' 2>/dev/null && [ -f build/src/libKervel.so ]; then
  KERVEL_LIBRARY="$PWD/build/src/libKervel.so" PYTHONPATH="$PWD/bindings/python" \
    /usr/bin/python3 -m kervel graduate "$sweden" --label age --deaths deaths \
    --exposure exposure --model gaussian --h gcv --quiet --out "$work/cli.csv"
  # The defaults: deaths and exposures take the Poisson model with h chosen by REML.
  KERVEL_LIBRARY="$PWD/build/src/libKervel.so" PYTHONPATH="$PWD/bindings/python" \
    /usr/bin/python3 -m kervel graduate "$sweden" --label age --deaths deaths \
    --exposure exposure --quiet --out "$work/cli_poisson.csv"
  cli="$work/cli.csv $work/cli_poisson.csv"
fi
R_LIBS="$work/lib" Rscript --vanilla - $cli <<'RSCRIPT'
library(kervel)
cli <- commandArgs(trailingOnly = TRUE)
g <- graduate(deaths = setNames(sweden$deaths, sweden$age), exposure = sweden$exposure,
              model = "gaussian", h = "gcv")
cat(sprintf("Sweden, men, 2015, crude rates: h = %.6g by GCV (edf %.3f); q(60) = %.6g, q(100) = %.6g\n",
            g$h, g$statistics$edf, g$values[["60"]], g$values[["100"]]))
# The defaults for deaths and exposures: the Poisson model with h chosen by REML.
p <- graduate(deaths = setNames(sweden$deaths, sweden$age), exposure = sweden$exposure)
x <- predict(p, newx = 60:110, se.fit = TRUE)
cat(sprintf("Poisson by REML: h = %.6g (edf %.3f); rate(110) = %.5g, 95%% band %.5g - %.5g\n",
            p$h, p$statistics$edf, x$fit[["110"]], x$lower[["110"]], x$upper[["110"]]))
if (length(cli) == 2L) {
  # The command line writes 17 significant digits: the same doubles.
  out <- utils::read.csv(cli[1])
  stopifnot(identical(unname(g$values), out$graduated), identical(unname(g$se), out$graduated_se))
  out <- utils::read.csv(cli[2])
  stopifnot(identical(unname(p$values), out$graduated),
            identical(unname(p$se), out$graduated_se_log),
            identical(unname(p$lower), out$graduated_lower95))
  cat("the same values and standard errors as the command line, to the last digit\n")
}
png(file.path(tempdir(), "sweden.png"))
plot(g, log = "y")
plot(p, log = "y")
invisible(dev.off())
RSCRIPT
