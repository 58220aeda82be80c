#!/usr/bin/env bash
# Runs the Windows test host under Wine against a DLL, feeding it the native run's result lines.
# The Wine prefix lives in the build directory and is created on first use (wineboot), then
# reused.
#   run_wine.sh <wine> <prefix> <win32|win64> <host.exe> <Kervel.dll> <expected-results>
set -euo pipefail
wine=$1 arch=$3 expected=$6
mkdir -p "$2"
prefix=$(cd "$2" && pwd) host=$(realpath "$4") dll=$(realpath "$5")
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$expected" ]; then
  echo "no expected results at $expected: run the native tests first"
  exit 1
fi
if [ ! -f "$prefix/system.reg" ]; then
  # Once per prefix; later runs reuse it.
  echo "creating the $arch Wine prefix $prefix"
  "$wine" wineboot -i >/dev/null 2>&1
fi
dll_path=$("$wine" winepath -w "$dll" 2>/dev/null | tr -d '\r')
if [ -z "$dll_path" ]; then
  echo "Wine cannot run in the prefix $prefix"
  exit 1
fi
status=0
"$wine" "$host" "$dll_path" <"$expected" | tr -d '\r' || status=$?
exit $status
