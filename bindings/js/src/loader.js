// The library: its WebAssembly module, compiled from the C++ sources by scripts/build_wasm.sh and
// embedded in the bundle as base64 text (KERVEL_WASM_BASE64, defined by tools/bundle.mjs), so
// that it loads from any page, a file:// one included, and from Node with no file to find and
// nothing fetched. It is instantiated once; every call then uses its exports.

/* global KERVEL_WASM_BASE64 */

let kervelExports = null;

// Returns the bytes that the base64 text encodes.
function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Instantiates the module and runs its initialiser. Resolves to its exports: the entry points,
// malloc and free of its heap, and its memory. The module imports one function, which tells the
// host that the memory grew; views of the memory are made afresh for every read, so it has
// nothing to do.
async function instantiateLibrary(bytes) {
  const imports = { env: { emscripten_notify_memory_growth() {} } };
  const { instance } = await WebAssembly.instantiate(bytes, imports);
  instance.exports._initialize();
  return instance.exports;
}

// Resolves when the library is ready to be called (the ES module waits for it before it is
// imported; a page using the script waits for Kervel.ready).
export const ready = instantiateLibrary(bytesOfBase64(KERVEL_WASM_BASE64)).then((exports) => {
  kervelExports = exports;
});

// Returns the library's exports, or throws when it has not finished loading.
export function library() {
  if (kervelExports === null) {
    throw new Error("the Kervel library is still loading: wait for Kervel.ready first");
  }
  return kervelExports;
}
