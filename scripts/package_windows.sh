#!/usr/bin/env bash
# Builds the Windows archive Kervel-<version>-windows.zip with the mingw-w64 cross compilers:
#   win32/Kervel.dll    32-bit DLL, callee-cleans entry points under decorated names
#   win64/Kervel.dll    64-bit DLL, plain names
#   win*/Kervel.dll.a   the import library of each, for C and C++ programs built with MinGW
#   include/kervel.h    the C header
#   exports/*.def       the export definitions of both DLLs
#   vba/*.bas           the VBA module with the Declare statements
#   README-windows.txt  which DLL for which host
#   LICENSE.txt
# Usage: scripts/package_windows.sh [OUTPUT_DIR]   (default build-windows/); prints the zip's
# path. Without the cross compilers it says so and exits 0 without building anything.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-windows}
version=$(head -n 1 VERSION)
jobs=${KERVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The compilers that the toolchain files look for, and zip.
for tools in "i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++" \
  "x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++" zip; do
  found=""
  for tool in $tools; do command -v "$tool" >/dev/null && found=$tool && break; done
  if [ -z "$found" ]; then
    echo "SKIPPED: the Windows zip needs ${tools##* } (Debian packages"
    echo "g++-mingw-w64-i686-win32, g++-mingw-w64-x86-64-win32 and zip)"
    exit 0
  fi
done

modules=(bindings/vba/*.bas)
if [ ! -f "${modules[0]}" ]; then
  echo "no VBA module (bindings/vba/*.bas) to pack"
  exit 1
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
top=Kervel-$version-windows
stage=$out/$top
rm -rf "$stage" "$out/$top.zip"
mkdir -p "$stage/include" "$stage/exports" "$stage/vba"

# One release build and install per architecture (symbol tables stripped), in build directories
# of their own.
for arch in 32 64; do
  build=build-package-win$arch
  log=$out/$build.log
  {
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DKERVEL_BUILD_TESTS=OFF -DKERVEL_BUILD_EXAMPLES=OFF &&
      cmake --build "$build" -j "$jobs" &&
      rm -rf "$build/package-root" &&
      cmake --install "$build" --prefix "$build/package-root" --strip
  } >"$log" 2>&1 || { cat "$log"; echo "the win$arch build failed"; exit 1; }
  mkdir -p "$stage/win$arch"
  cp "$build/package-root/bin/Kervel.dll" "$build/package-root/lib/Kervel.dll.a" "$stage/win$arch/"
done

# Text files with Windows line ends; the VBA editor imports a module reliably only so.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
cp include/kervel.h "$stage/include/"
cp src/exports/*.def "$stage/exports/"
for module in "${modules[@]}"; do crlf "$module" "$stage/vba/$(basename "$module")"; done
sed "s/@VERSION@/$version/g" packaging/windows/README-windows.txt >"$stage/README-windows.tmp"
crlf "$stage/README-windows.tmp" "$stage/README-windows.txt"
rm "$stage/README-windows.tmp"
crlf LICENSE "$stage/LICENSE.txt"

(cd "$out" && zip -qrX "$top.zip" "$top")
echo "$out/$top.zip"
