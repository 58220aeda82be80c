#!/usr/bin/env bash
# Runs a cross-built example host under Wine, linked against Kervel.dll through its import
# library, and fails unless it prints exactly what the same example prints in the native build.
#   compare_example.sh <wine> <prefix> <win32|win64> <example.exe> <dll directory> <native example>
set -euo pipefail
wine=$1 arch=$3 exe=$4 dlldir=$5 native=$6
prefix=$(cd "$2" && pwd)
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -x "$native" ]; then
  echo "no native build of the example at $native"
  exit 1
fi
WINEPATH=$("$wine" winepath -w "$dlldir" 2>/dev/null | tr -d '\r')
export WINEPATH
here=$("$wine" "$exe" | tr -d '\r')
there=$("$native")
if [ "$here" != "$there" ]; then
  echo "$(basename "$exe") under Wine prints other text than the native example:"
  diff <(echo "$there") <(echo "$here") || true
  exit 1
fi
echo "$(basename "$exe"): the same $(wc -l <<<"$here") lines as the native example"
