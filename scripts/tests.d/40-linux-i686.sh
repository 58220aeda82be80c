#!/usr/bin/env bash
# The whole test suite in a 32-bit x86 Linux build (cmake/linux-i686.cmake), where std::size_t
# has 32 bits: the size-limit tests check that a request whose byte size cannot be expressed is
# refused with its array's status. GoogleTest is built for i386 from the Debian source package
# once per build directory.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
toolchain=$PWD/cmake/linux-i686.cmake
gtest_src=${GTEST_SOURCE_DIR:-/usr/src/googletest}
echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null ||
  stage_missing "a 32-bit C++ toolchain (g++-multilib)"
[ -f "$gtest_src/CMakeLists.txt" ] ||
  stage_missing "the GoogleTest source in $gtest_src (googletest)"
gtest_prefix=$PWD/build-i686/googletest-install
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S "$gtest_src" -B build-i686/googletest -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build build-i686/googletest -j "${KERVEL_JOBS:-2}" >/dev/null
  cmake --install build-i686/googletest >/dev/null
fi
cmake -S . -B build-i686/kervel -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" -DKERVEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-i686/kervel -j "${KERVEL_JOBS:-2}"
# Byte 4 of an ELF file is its class: 1 for 32-bit objects.
elf_class=$(od -An -tx1 -j4 -N1 build-i686/kervel/src/libKervel.so | tr -d ' ')
[ "$elf_class" = 01 ] || { echo "libKervel.so is not a 32-bit object"; exit 1; }
ctest --test-dir build-i686/kervel -j "${KERVEL_JOBS:-2}" --output-on-failure
