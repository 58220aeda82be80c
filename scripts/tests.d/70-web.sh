#!/usr/bin/env bash
# The library in WebAssembly, the JavaScript package and the page (scripts/build_wasm.sh):
#   - the shared cases run under Node by the case host linked with the WebAssembly library, its
#     output equal byte for byte to the native run's cases_expected.txt;
#   - the package's tests (node --test), the shared cases through its API among them;
#   - the page's reading of data under Node, then the page itself in headless Chromium, opened
#     from file:// with the network refused: the Swedish and Danish examples graduated by REML
#     with the native library's bits shown and downloaded, the plot as SVG and PNG, broken files
#     answered beside the input (puppeteer-core, from web/package-lock.json);
#   - the npm pack tarball installed into an empty folder, offline, running the README's
#     JavaScript example and compiling against its TypeScript declarations.
# Without Emscripten, Node, npm or Chromium it fails under CI and is skipped elsewhere.
set -euo pipefail
source "$(dirname "$0")/../lib/stage.sh"
python=/usr/bin/python3
chromium=${KERVEL_CHROMIUM:-/usr/bin/chromium}
missing=()
for tool in emcc emcmake node npm; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x "$chromium" ] || missing+=("chromium")
"$python" -c 'import numpy' 2>/dev/null || missing+=("$python with numpy")
[ ${#missing[@]} -eq 0 ] || stage_missing "${missing[*]}"

dir=${KERVEL_WASM_BUILD:-build-wasm}
stage_native_build Kervel kervel_tests --cases
cases=$PWD/build/tests/cases_expected.txt

echo "-- the WebAssembly library, the package and the page in $dir"
bash scripts/build_wasm.sh | sed 's/^/   /'

echo "-- the shared cases under Node $(node --version), compared with the native run"
node "$dir/case_host.js" >"$dir/cases_wasm.txt"
if ! cmp -s "$dir/cases_wasm.txt" "$cases"; then
  diff <(cut -c1-160 "$cases") <(cut -c1-160 "$dir/cases_wasm.txt") | head -20
  echo "FAILED: the WebAssembly results differ from the native ones ($dir/cases_wasm.txt, $cases)" >&2
  exit 1
fi
echo "   $(wc -l <"$cases") result lines, every double equal to the native one"

echo "-- the package's tests"
KERVEL_CASES_RESULTS=$cases node --test bindings/js/tests/*.test.mjs >"$dir/package-tests.log" 2>&1 || {
  cat "$dir/package-tests.log"
  exit 1
}
grep -E '^# (tests|pass|fail)' "$dir/package-tests.log" | sed 's/^# /   /'

echo "-- the page under Node, then in $("$chromium" --version 2>/dev/null || echo chromium)"
node --test web/tests/data.test.mjs >"$dir/page-data-tests.log" 2>&1 || {
  cat "$dir/page-data-tests.log"
  exit 1
}
(cd web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
KERVEL_LIBRARY=$PWD/build/src/libKervel.so "$python" web/tests/native_reference.py "$dir/reference.json" |
  sed 's/^/   /'
if ! KERVEL_WEB_PAGE="$dir/web" KERVEL_WEB_REFERENCE="$dir/reference.json" KERVEL_WEB_OUT="$dir/browser" \
  KERVEL_CHROMIUM="$chromium" node --test web/tests/page.test.mjs >"$dir/browser-tests.log" 2>&1; then
  cat "$dir/browser-tests.log"
  exit 1
fi
grep -E '^# (tests|pass|fail|.*Denmark)' "$dir/browser-tests.log" | sed 's/^# /   /'
echo "   screenshots: $dir/browser/sweden.png, $dir/browser/denmark.png"

echo "-- the npm pack tarball in an empty folder"
rm -f "$dir"/kervel-*.tgz
dest=$PWD/$dir
tarball=$dest/$(cd bindings/js && npm pack --silent --pack-destination "$dest")
want="package/README.md package/dist/LICENSE package/dist/kervel.js package/dist/kervel.mjs package/kervel.d.ts package/package.json"
got=$(tar tzf "$tarball" | sort | paste -sd' ' -)
[ "$got" = "$want" ] || { echo "FAILED: the tarball holds $got, not $want" >&2; exit 1; }
folder=$PWD/$dir/pack-test
rm -rf "$folder" && mkdir -p "$folder"
(cd "$folder" && npm init -y >/dev/null && npm install --offline --no-audit --no-fund --loglevel=error "$tarball" >/dev/null)
# The README's first JavaScript block, and the output block after it.
awk '/^```js/ { on = 1; next } on && /^```/ { exit } on' README.md >"$folder/example.mjs"
awk '/^```js/ { js = 1 } js && /^```output/ { on = 1; next } on && /^```/ { exit } on' README.md >"$folder/expected.txt"
[ -s "$folder/example.mjs" ] && [ -s "$folder/expected.txt" ] || {
  echo "FAILED: README.md has no JavaScript example followed by its output" >&2
  exit 1
}
(cd "$folder" && node example.mjs >output.txt)
diff -u "$folder/expected.txt" "$folder/output.txt" || {
  echo "FAILED: the README's JavaScript example printed something else" >&2
  exit 1
}
echo "   $(basename "$tarball"): installed offline, the README's example printed its output"
cp web/tests/types_check.mts "$folder/types_check.mts"
web/node_modules/.bin/tsc --noEmit --strict --target es2022 --module nodenext --moduleResolution nodenext \
  "$folder/types_check.mts"
echo "   the TypeScript declarations compile (tsc $(web/node_modules/.bin/tsc --version | cut -d' ' -f2))"

echo "-- the page's size (gzip -9)"
total=0
for f in index.html style.css kervel.js page.js examples.js; do
  total=$((total + $(gzip -9c "$dir/web/$f" | wc -c)))
done
echo "   $dir/web: $total bytes compressed; the single file kervel.html $(gzip -9c "$dir/web/kervel.html" | wc -c) bytes"
