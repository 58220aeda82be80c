// The arrays of one call on the library's heap: obtained from its malloc, copied in and out, and
// all released when the call returns or throws. The memory may grow during any call, which
// detaches earlier views of it, so every read and write makes a view afresh.

import { KervelMemoryError } from "./errors.js";
import { library } from "./loader.js";

// Runs body(heap) and releases every block that heap obtained; returns what body returns. entry
// names the entry point in the error raised when the heap refuses a block.
export function withHeap(entry, body) {
  const lib = library();
  const blocks = [];
  const obtain = (bytes) => {
    const at = lib.malloc(Math.max(bytes, 8)) >>> 0;
    if (at === 0) {
      throw new KervelMemoryError(
        `the library's heap could not provide ${bytes} bytes for ${entry}`,
        null,
        entry,
        "",
      );
    }
    blocks.push(at);
    return at;
  };
  const heap = {
    // The address of count doubles, holding values when given (an array of count numbers).
    doubles(count, values = null) {
      const at = obtain(8 * count);
      if (values !== null) new Float64Array(lib.memory.buffer, at, count).set(values);
      return at;
    },
    // The address of count 32-bit integers, zero.
    ints(count) {
      const at = obtain(4 * count);
      new Int32Array(lib.memory.buffer, at, count).fill(0);
      return at;
    },
    // The address of a zeroed buffer of count bytes (a message buffer).
    bytes(count) {
      const at = obtain(count);
      new Uint8Array(lib.memory.buffer, at, count).fill(0);
      return at;
    },
    // Writes values (an array of numbers) at the address.
    write(at, values) {
      new Float64Array(lib.memory.buffer, at, values.length).set(values);
    },
    // A copy of the count doubles at the address.
    read(at, count) {
      return new Float64Array(lib.memory.buffer, at, count).slice();
    },
    // A copy of the count integers at the address.
    readInts(at, count) {
      return new Int32Array(lib.memory.buffer, at, count).slice();
    },
    // The double at the address.
    readOne(at) {
      return new Float64Array(lib.memory.buffer, at, 1)[0];
    },
    // The NUL-terminated text of at most count bytes at the address, one character per byte.
    readText(at, count) {
      const bytes = new Uint8Array(lib.memory.buffer, at, count);
      let text = "";
      for (let i = 0; i < count && bytes[i] !== 0; ++i) text += String.fromCharCode(bytes[i]);
      return text;
    },
  };
  try {
    return body(heap, lib);
  } finally {
    for (const at of blocks) lib.free(at);
  }
}
