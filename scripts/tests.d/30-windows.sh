#!/usr/bin/env bash
# The Windows libraries: the 32-bit and the 64-bit Kervel.dll cross-built with mingw-w64, their
# export, import and start-up tables checked, and the shared cases run under Wine through the
# Windows test host, compared bit for bit with the native build's results. Where the cross
# compilers or Wine are missing the stage fails under CI and is skipped elsewhere.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
jobs=${KERVEL_JOBS:-2}
missing=()
for tool in i686-w64-mingw32-gcc i686-w64-mingw32-g++ i686-w64-mingw32-objdump \
  x86_64-w64-mingw32-gcc x86_64-w64-mingw32-g++ x86_64-w64-mingw32-objdump wine; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] || stage_missing "${missing[*]}"

# The native results that the Windows runs must reproduce.
stage_native_build --cases
native=$PWD/build

export WINEDEBUG=-all
for bits in 32 64; do
  dir=build-win$bits
  echo "-- Kervel.dll for $bits-bit Windows in $dir/src"
  toolchain=()  # given once: a build tree keeps its toolchain
  [ -f "$dir/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw$bits.cmake)
  cmake -S . -B "$dir" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DKERVEL_NATIVE_BUILD="$native" \
    >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  # The Wine prefix of the build directory, made once and reused.
  prefix=$PWD/$dir/wineprefix
  if [ ! -f "$prefix/system.reg" ]; then
    echo "creating the Wine prefix $prefix (once)"
    if ! WINEPREFIX=$prefix WINEARCH=win$bits wine wineboot -i >/dev/null 2>&1; then
      stage_part_missing "a Wine that runs $bits-bit programs (wine32, wine64):" \
        "only the tables of the $bits-bit DLL are checked"
      rm -rf "$prefix"
      ctest --test-dir "$dir" --output-on-failure -E wine
      continue
    fi
  fi
  log=$dir/windows-tests.log
  if ! ctest --test-dir "$dir" -V >"$log" 2>&1; then
    cat "$log"
    echo "the $bits-bit Windows tests FAILED (log: $log)"
    exit 1
  fi
  grep -E '^[0-9]+: (exports|imports|entry|no x87|self-test|pass|all|graduate)|tests passed' "$log" |
    sed -E 's/^[0-9]+: /   /'
done
