#!/usr/bin/env bash
# Installs, as root and only when missing, the Debian packages that the build and the tests use.
set -euo pipefail
packages=(
  cmake g++ make libgtest-dev libbenchmark-dev
  # The benchmarks: OpenBLAS and the reference LAPACK on the reference BLAS, opened at run time.
  liblapack3 libblas3 libopenblas0-pthread
  python3 python3-numpy python3-matplotlib python3-pytest
  # The Python package's optional parts (pandas, a Dask cluster), and its wheel built and
  # installed into a fresh virtual environment.
  python3-pandas python3-dask python3-distributed
  python3-venv python3-pip python3-setuptools python3-wheel python3-build
  # The installed library, its Debian package and the Windows zip (stage 50-install).
  pkg-config zip unzip dpkg-dev file
  # The Windows DLLs: cross compilers and binutils, and Wine (32-bit and 64-bit) to test them.
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64 wine wine64 wine32:i386
  # reliability stages: sanitizers and fuzzing (clang), memcheck, the 32-bit build with
  # GoogleTest built from its source package
  clang libclang-rt-14-dev valgrind gcc-multilib g++-multilib googletest
  # The R package and its check (stage 35-r): R, the tests, the vignette, and TeX for the manual.
  r-base-core r-base-dev r-cran-testthat r-cran-knitr r-cran-rmarkdown pandoc qpdf tidy
  texlive-latex-base texlive-fonts-recommended texlive-latex-recommended
  # WebAssembly, the JavaScript package and the page in a headless browser (stage 70-web).
  emscripten chromium
)
# Node and npm from Debian only where none is installed already.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  # 32-bit Wine comes from the i386 architecture, which must be known before the update.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
