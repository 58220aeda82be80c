#!/usr/bin/env bash
# Kervel installed the ways its users install it, and used from a program of theirs
# (tests/consumer):
#   1. `cmake --install` into a temporary prefix: the expected files, the SONAME, the version in
#      the CMake package and the pkg-config file; the consumer built through find_package (also
#      after moving the tree) and through pkg-config, and run;
#   2. the Debian package: its fields and files; as root, installed with dpkg -i, the consumer
#      built against the system install and run, the package removed with dpkg -r and nothing of
#      it left;
#   3. the Windows zip, when the cross compilers are there: its contents.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
jobs=${KERVEL_JOBS:-2}
version=$(head -n 1 VERSION)
major=${version%%.*}
build=build-install
work=$(mktemp -d)
# The entry points every build of the library exports, and nothing else.
# The entry points of the library's ELF export list.
entry_points=$(sed -n 's/^ *\([A-Za-z0-9_]*\);$/\1/p' src/exports/kervel.map | tr '\n' ' ')
deb_installed=0
cleanup() {
  if [ "$deb_installed" = 1 ]; then
    echo "removing the kervel package left installed by a failure"
    dpkg -r kervel >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}
pass() { echo "ok: $*"; }

# The files an install holds, relative to its prefix (libdir given), one a line, sorted.
expected_files() {
  local lib=$1
  printf '%s\n' include/kervel.h \
    "$lib/cmake/Kervel/KervelConfig.cmake" "$lib/cmake/Kervel/KervelConfigVersion.cmake" \
    "$lib/cmake/Kervel/KervelTargets-release.cmake" "$lib/cmake/Kervel/KervelTargets.cmake" \
    "$lib/libKervel.so" "$lib/libKervel.so.$major" "$lib/libKervel.so.$version" \
    "$lib/pkgconfig/kervel.pc" share/doc/kervel/copyright | sort
}

# Builds tests/consumer with CMake (extra arguments go to the configure step) into $1, checks
# that the configure step found Kervel $version in the directory $2, and runs the program.
consumer_cmake() {
  local dir=$1 where=$2
  shift 2
  cmake -S tests/consumer -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; fail "configuring the consumer"; }
  grep -qF -- "Kervel $version found in $where" "$dir.log" ||
    { cat "$dir.log"; fail "find_package did not find Kervel $version in $where"; }
  cmake --build "$dir" >"$dir.build.log" 2>&1 ||
    { cat "$dir.build.log"; fail "building the consumer"; }
  "$dir/consumer" || fail "the consumer built through find_package"
}

# Builds tests/consumer with the C compiler and the flags pkg-config gives into the program $1,
# and as C++ into $1-cxx, and runs both.
consumer_pkgconfig() {
  local exe=$1
  [ "$(pkg-config --modversion kervel)" = "$version" ] || fail "pkg-config --modversion kervel"
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.c \
    $(pkg-config --cflags --libs kervel) -o "$exe" || fail "building the consumer with pkg-config"
  readelf -d "$exe" | grep -qF "[libKervel.so.$major]" ||
    fail "the consumer does not need libKervel.so.$major"
  "$exe" || fail "the consumer built through pkg-config"
  # The same program as C++: the header serves both languages.
  # shellcheck disable=SC2046
  c++ -x c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.c -x none \
    $(pkg-config --cflags --libs kervel) -o "$exe-cxx" || fail "building the consumer as C++"
  "$exe-cxx" || fail "the consumer built as C++ through pkg-config"
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKERVEL_BUILD_TESTS=OFF \
  -DKERVEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

echo "-- install tree"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
# lib, or lib/<multiarch> when configured for the prefix /usr
pc=$(cd "$prefix" && find . -name kervel.pc | sed 's|^\./||')
[ -n "$pc" ] || fail "no kervel.pc installed"
libdir=${pc%/pkgconfig/kervel.pc}
diff <(expected_files "$libdir") <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) ||
  fail "the install tree holds other files than expected"
[ "$(readlink "$prefix/$libdir/libKervel.so")" = "libKervel.so.$major" ] &&
  [ "$(readlink "$prefix/$libdir/libKervel.so.$major")" = "libKervel.so.$version" ] ||
  fail "the library links"
readelf -d "$prefix/$libdir/libKervel.so.$version" |
  grep -qF "Library soname: [libKervel.so.$major]" || fail "SONAME is not libKervel.so.$major"
bash tests/check_exports.sh "$prefix/$libdir/libKervel.so.$version" $entry_points >/dev/null ||
  fail "the installed library's exports"
cmp -s LICENSE "$prefix/share/doc/kervel/copyright" || fail "the installed licence"
grep -qF "set(PACKAGE_VERSION \"$version\")" \
  "$prefix/$libdir/cmake/Kervel/KervelConfigVersion.cmake" ||
  fail "KervelConfigVersion.cmake does not give $version"
grep -qxF "prefix=$prefix" "$prefix/$libdir/pkgconfig/kervel.pc" || fail "kervel.pc's prefix"
grep -qxF "Version: $version" "$prefix/$libdir/pkgconfig/kervel.pc" || fail "kervel.pc's version"
pass "install tree: files, links, SONAME libKervel.so.$major, exports, version $version"
if [ -f bindings/python/kervel/_version.py ]; then
  pyversion=$(cd bindings/python &&
    /usr/bin/python3 -c 'from kervel._version import __version__; print(__version__)')
  [ "$pyversion" = "$version" ] || fail "the Python package says version $pyversion"
  pass "the Python package's version is $version"
else
  echo "SKIPPED: the Python package's version (no bindings/python)"
fi

consumer_cmake "$work/consumer-cmake" "$prefix/$libdir/cmake/Kervel" -DCMAKE_PREFIX_PATH="$prefix"
pass "consumer through find_package(Kervel)"
mv "$prefix" "$work/moved"
consumer_cmake "$work/consumer-moved" "$work/moved/$libdir/cmake/Kervel" \
  -DCMAKE_PREFIX_PATH="$work/moved"
mv "$work/moved" "$prefix"
pass "consumer through find_package(Kervel) from a moved install tree"
if command -v pkg-config >/dev/null; then
  (
    export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" LD_LIBRARY_PATH="$prefix/$libdir"
    consumer_pkgconfig "$work/consumer-pc"
  )
  pass "consumer through pkg-config"
else
  stage_part_missing "pkg-config: the consumer through pkg-config was not built"
fi

echo "-- Debian package"
if ! command -v dpkg-deb >/dev/null; then
  stage_part_missing "dpkg-deb: the Debian package was not checked"
else
  rm -f "$build"/kervel_*.deb
  (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack -G DEB"; }
  deb=$build/kervel_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "no $deb"
  [ "$(dpkg-deb -f "$deb" Package)" = kervel ] || fail "Package field"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field"
  dpkg-deb -f "$deb" Depends | grep -qE '^libc6( \(>= [0-9.]+\))?$' || fail "Depends field"
  case "$(dpkg-deb -f "$deb" Section)" in
    libs | libdevel | devel) ;;
    *) fail "Section field" ;;
  esac
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "Maintainer field"
  [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "Description field"
  # No maintainer scripts: the library's ldconfig runs from a trigger, and the package leaves
  # nothing behind once removed.
  [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep . | sort | xargs)" = \
    "control md5sums shlibs triggers" ] || fail "control files"
  diff <(expected_files lib | sed 's|^|/usr/|') \
    <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort) ||
    fail "the package holds other files than expected"
  unpacked=$work/unpacked
  dpkg-deb -x "$deb" "$unpacked"
  cmp -s LICENSE "$unpacked/usr/share/doc/kervel/copyright" || fail "the packaged licence"
  bash tests/check_exports.sh "$unpacked/usr/lib/libKervel.so.$version" $entry_points \
    >/dev/null || fail "the packaged (stripped) library's exports"
  grep -qxF "prefix=/usr" "$unpacked/usr/lib/pkgconfig/kervel.pc" ||
    fail "the packaged kervel.pc's prefix"
  pass "package $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"

  if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED: installing the Debian package (needs root)"
  elif dpkg-query -W -f='${Status}' kervel 2>/dev/null | grep -q ' installed$'; then
    echo "SKIPPED: installing the Debian package (a kervel package is installed already)"
  else
    deb_installed=1
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
    consumer_cmake "$work/consumer-system" /usr/lib/cmake/Kervel
    if command -v pkg-config >/dev/null; then
      (
        unset PKG_CONFIG_PATH LD_LIBRARY_PATH
        consumer_pkgconfig "$work/consumer-system-pc"
      )
    fi
    pass "consumer against the installed package, through find_package and pkg-config"
    if [ -f bindings/python/kervel/__init__.py ] && /usr/bin/python3 -c 'import numpy' 2>/dev/null
    then
      # A copy of the package outside the checkout, with no KERVEL_LIBRARY: it must find the
      # installed library through the system's loader.
      mkdir -p "$work/python" && cp -r bindings/python/kervel "$work/python/"
      cp VERSION "$work/python/kervel/"
      (
        cd "$work/python"
        env -u KERVEL_LIBRARY PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import kervel
x, residual = kervel.solve([[2.0, 1.0], [4.0, 3.0]], [3.0, 5.0])
assert list(x) == [2.0, -1.0] and residual == 0.0, (x, residual)
g = kervel.graduate([1.0, 2.0, 3.0, 4.0, 5.0, 6.0], [1.0] * 6, order=2, h=10.0)
assert max(abs(g.values - [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])) < 1e-9, g.values
'
      ) || fail "the Python package over the installed library"
      pass "the Python package finds and uses the installed libKervel.so.$major"
    fi
    dpkg -r kervel >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
    deb_installed=0
    status=$(dpkg-query -W -f='${Status}' kervel 2>/dev/null || true)
    case "$status" in "" | *" not-installed") ;; *) fail "after dpkg -r kervel is '$status'" ;; esac
    left=""
    for f in $(expected_files lib | sed 's|^|/usr/|') /usr/lib/cmake/Kervel \
      /usr/share/doc/kervel; do
      if [ -e "$f" ] || [ -L "$f" ]; then left+=" $f"; fi
    done
    [ -z "$left" ] || fail "left after dpkg -r:$left"
    pass "dpkg -i, used, dpkg -r: nothing left"
  fi
fi

echo "-- Windows zip"
bash scripts/package_windows.sh "$work/windows" | tee "$work/windows.log"
if grep -q '^SKIPPED' "$work/windows.log"; then
  stage_part_missing "the mingw-w64 cross compilers: the Windows zip was not made"
else
  top=Kervel-$version-windows
  zip=$work/windows/$top.zip
  [ -f "$zip" ] || fail "no $zip"
  unzip -l "$zip"
  defs=$(cd src/exports && ls -- *.def)
  modules=$(cd bindings/vba && ls -- *.bas)
  diff <(printf '%s\n' README-windows.txt LICENSE.txt include/kervel.h win32/Kervel.dll \
    win32/Kervel.dll.a win64/Kervel.dll win64/Kervel.dll.a $(printf 'exports/%s ' $defs) \
    $(printf 'vba/%s ' $modules) |
    sed "s|^|$top/|" | sort) \
    <(unzip -Z1 "$zip" | grep -v '/$' | sort) || fail "the zip holds other files than expected"
  unzip -q "$zip" -d "$work/unzipped"
  dlls=$work/unzipped/$top
  cmp -s include/kervel.h "$dlls/include/kervel.h" || fail "the zipped header"
  grep -q "^Kervel $version for Windows" "$dlls/README-windows.txt" ||
    fail "README-windows.txt does not name version $version"
  # Each DLL of its own architecture, exporting the entry points under the names its hosts look
  # up and nothing else, importing only system DLLs and running no code of its own at load.
  for arch in 32 64; do
    dll=$dlls/win$arch/Kervel.dll
    if [ $arch = 32 ]; then
      objdump=i686-w64-mingw32-objdump format=pei-i386 names=(_KVSM1@60 _KVSM2@84 _SolvEq@20 _KVSM1N@64 _KVSM1NW@64 _KVSM2N@88 _KVST1@64 _KVST2@84 _KVPO1@56 _KVPO2@76 _KVLIM@36 _KVSM2T@88 _KVST2T@88 _KVPO2T@80)
    else
      objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 names=($entry_points)
    fi
    "$objdump" -f "$dll" | grep -q "file format $format" ||
      fail "win$arch/Kervel.dll is not $format"
    bash tests/windows/check_dll.sh "$objdump" "$dll" KERNEL32.dll,msvcrt.dll "${names[@]}" ||
      fail "the tables of win$arch/Kervel.dll"
  done
  pass "Windows zip $(basename "$zip"): both DLLs and import libraries, header, export definitions, VBA module"

  # The consumer program built with the zipped header and import library against each zipped
  # DLL, as a C program on Windows is built, and run under Wine.
  if command -v wine >/dev/null; then
    for arch in 32 64; do
      export WINEPREFIX=$work/wineprefix$arch WINEARCH=win$arch WINEDEBUG=-all
      export WINEDLLOVERRIDES="mscoree,mshtml="
      if ! wine wineboot -i >/dev/null 2>&1; then
        stage_part_missing "a Wine that runs $arch-bit programs (wine32, wine64):" \
          "the consumer against win$arch/Kervel.dll did not run"
        continue
      fi
      run=$work/wine-run$arch
      mkdir -p "$run"
      cp "$dlls/win$arch/Kervel.dll" "$run/"
      cc=x86_64-w64-mingw32-gcc
      [ $arch = 64 ] || cc=i686-w64-mingw32-gcc
      "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I "$dlls/include" tests/consumer/consumer.c \
        "$dlls/win$arch/Kervel.dll.a" -o "$run/consumer.exe" || fail "building the win$arch consumer"
      wine "$run/consumer.exe" 2>"$run/wine.log" | tr -d '\r' ||
        { cat "$run/wine.log"; fail "the win$arch consumer under Wine"; }
      # Let the prefix's wineserver finish and exit before the prefix is deleted.
      wineserver -w || true
      pass "consumer against win$arch/Kervel.dll under Wine"
    done
  else
    stage_part_missing "wine: the consumer against the zipped DLLs did not run"
  fi
fi
