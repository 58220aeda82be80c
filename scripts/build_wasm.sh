#!/usr/bin/env bash
# The WebAssembly build, with Debian's Emscripten, into build-wasm/ (or KERVEL_WASM_BUILD):
#   src/libKervel.a     the library, by the project's own CMake files: the portable code path
#                       with 128-bit vectors (-msimd128), contraction off as in every build
#   kervel.wasm         a standalone module exporting every entry point of src/exports/kervel.map
#                       (and malloc and free), importing nothing but a notice of memory growth
#   case_host.js        the shared cases' host (tests/cases/case_host.c) for Node, whose output
#                       must equal the native run's cases_expected.txt byte for byte
#   bindings/js/dist/   the JavaScript package's files (kervel.mjs, kervel.js), the module in them
#   web/                the page, ready to open from file:// or to serve (web/tools/assemble.mjs)
# The library computes with no function of Emscripten's C library that decides a value: it
# brings its own exp and log, and its square roots and absolute values are WebAssembly
# instructions (exact). The build checks what the library takes from the C library.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KERVEL_WASM_BUILD:-build-wasm}
jobs=${KERVEL_JOBS:-2}
for tool in emcc emcmake node; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "build_wasm.sh: $tool is missing (Debian: apt-get install emscripten nodejs)" >&2
    exit 2
  }
done
# Debian's Emscripten runs its JavaScript tools under node with modules (acorn) from
# /usr/share/nodejs, where a node that did not come from Debian does not look.
if [ -d /usr/share/nodejs ]; then export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}; fi

version=$(cat VERSION)
package_version=$(node -p 'require("./bindings/js/package.json").version')
if [ "$package_version" != "$version" ]; then
  echo "build_wasm.sh: bindings/js/package.json has version $package_version, VERSION says $version" >&2
  exit 1
fi

simd=-msimd128
mkdir -p "$dir"
# Emscripten builds no shared library: src/CMakeLists.txt's Kervel becomes the static archive.
if ! emcmake cmake -S . -B "$dir" -Wno-dev -DCMAKE_BUILD_TYPE=Release -DKERVEL_BUILD_TESTS=OFF \
  -DKERVEL_BUILD_EXAMPLES=OFF -DKERVEL_BUILD_BENCH=OFF -DKERVEL_INSTALL=OFF \
  -DCMAKE_C_FLAGS="$simd" -DCMAKE_CXX_FLAGS="$simd" >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log" >&2
  exit 1
fi
cmake --build "$dir" -j "$jobs" --target Kervel >/dev/null
library=$dir/src/libKervel.a

# What the library may take from Emscripten's C library: the heap, the (inert) floating-point
# environment, byte and string copies and comparisons, the compiler's 128-bit product of the
# size checks, and the bases of memory, the stack and the table of functions called through a
# pointer (a team's members); no maths, and nothing that turns text into numbers.
allowed=" calloc fegetenv fesetenv free malloc __multi3 __memory_base __stack_pointer __table_base "
bytewise='^(mem(cpy|move|set|cmp|chr)|str(len|cpy|ncpy|cat|cmp|ncmp|chr))$'
taken=$(llvm-nm "$library" 2>/dev/null | awk '$1 == "U" { u[$2] = 1 } NF == 3 && $2 ~ /[TtDdBbRrWw]/ { d[$3] = 1 }
  END { for (s in u) if (!(s in d)) print s }' | sort)
[ -n "$taken" ] || { echo "build_wasm.sh: llvm-nm listed nothing of $library" >&2; exit 1; }
for symbol in $taken; do
  [[ $symbol =~ $bytewise ]] && continue
  case "$allowed" in
    *" $symbol "*) ;;
    *)
      echo "build_wasm.sh: the library calls $symbol of Emscripten's C library: see that it decides" \
        "no value, then add it to the list in scripts/build_wasm.sh" >&2
      exit 1
      ;;
  esac
done

entries=$(sed -n 's/^ *\([A-Za-z0-9]\{1,\}\);$/_\1/p' src/exports/kervel.map | paste -sd, -)
memory=(-sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sABORTING_MALLOC=0)
emcc -O3 "$simd" "$library" --no-entry -sSTANDALONE_WASM -sEXPORTED_FUNCTIONS="$entries,_malloc,_free" \
  "${memory[@]}" -sINITIAL_MEMORY=16MB -o "$dir/kervel.wasm"

# The case host, linked with the same library; one file, so that Node needs nothing beside it.
emcc -std=c11 -O2 -ffp-contract=off -Wall -Wextra -Werror -Iinclude -Itests/cases \
  tests/cases/case_host.c tests/cases/case_runner.c "$library" -sENVIRONMENT=node -sSINGLE_FILE=1 \
  -sEXIT_RUNTIME=1 "${memory[@]}" -o "$dir/case_host.js"

node bindings/js/tools/bundle.mjs "$dir/kervel.wasm" "$version" bindings/js/dist
cp LICENSE bindings/js/dist/LICENSE
node web/tools/assemble.mjs bindings/js/dist/kervel.js "$dir/web"
echo "the page: $dir/web/index.html (all in one file: $dir/web/kervel.html)"
