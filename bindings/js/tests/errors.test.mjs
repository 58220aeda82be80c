// Every failure comes back as an Error subclass: the library's refusals carry its status, the
// entry point and its message text; what the package refuses before any call (infinities, a
// criterion it does not know, an impossible level) says so and what to do.
import assert from "node:assert/strict";
import { test } from "node:test";

import * as kervel from "../dist/kervel.mjs";

const D = [12, 15, 14, 20, 22, 27, 30, 29, 35, 41];
const E = [1000, 1010, 990, 1005, 1000, 998, 1002, 1001, 995, 1003];
const V = [1.0, 2.1, 2.9, 4.2, 5.0, 5.8, 7.1, 7.7, 9.4, 9.8];

// Each row: what is called, the class thrown, the status and entry point it carries (null where
// the package refused it), and a text its message must hold.
const LIBRARY_REFUSALS = [
  [
    "order 0",
    () => kervel.graduatePoisson(D, E, { order: 0 }),
    kervel.KervelArgumentError,
    12,
    "KVPO1",
    "rc=12.",
  ],
  [
    "3 values, order 2",
    () => kervel.graduate([1, 2, 3], null, { h: 1 }),
    kervel.KervelArgumentError,
    11,
    "KVSM1",
    "needs at least 5 values, got 3",
  ],
  [
    "a negative weight",
    () =>
      kervel.graduate(
        V,
        V.map((_, i) => (i === 4 ? -1 : 1)),
        { h: 1 },
      ),
    kervel.KervelArgumentError,
    13,
    "KVSM1",
    "weights[4] = -1",
  ],
  [
    "h = 0",
    () => kervel.graduate(V, null, { h: 0 }),
    kervel.KervelArgumentError,
    14,
    "KVSM1",
    "h = 0",
  ],
  [
    "negative deaths",
    () =>
      kervel.graduatePoisson(
        D.map((d, i) => (i === 2 ? -1 : d)),
        E,
      ),
    kervel.KervelArgumentError,
    21,
    "KVPO1",
    "rc=21.",
  ],
  [
    "no deaths",
    () =>
      kervel.graduatePoisson(
        D.map(() => 0),
        E,
      ),
    kervel.NoDeathsError,
    23,
    "KVPO1",
    "deaths at 0 exposed positions",
  ],
  [
    "a reversed search range",
    () => kervel.graduatePoisson(D, E, { searchRange: [10, 1] }),
    kervel.KervelArgumentError,
    20,
    "KVPO1",
    "0 < low <= high",
  ],
  [
    "too few observed rows",
    () =>
      kervel.graduatePoisson2d(
        [0, 1, 2, 3, 4, 5, 6].map(() => D.slice(0, 5)),
        [0, 1, 2, 3, 4, 5, 6].map((r) => E.slice(0, 5).map((e) => (r === 0 || r === 6 ? e : 0))),
        { orders: [2, 3] },
      ),
    kervel.KervelArgumentError,
    24,
    "KVPO2",
    "observations in 2 rows",
  ],
  [
    "a given factor the fit interpolates at",
    () => kervel.graduate(V, null, { h: 1e-30, extend: [0, 1] }),
    kervel.NoDispersionError,
    -24,
    "KVST1",
    "give the dispersion",
  ],
  [
    "a zero row",
    () =>
      kervel.solve(
        [
          [0, 0],
          [1, 1],
        ],
        [1, 1],
      ),
    kervel.SingularMatrixError,
    -1,
    "SolvEq",
    "a row with no nonzero entry",
  ],
];

test("the library's refusals carry its status, entry point and message", () => {
  for (const [name, call, ErrorClass, status, entry, text] of LIBRARY_REFUSALS) {
    assert.throws(
      call,
      (e) => {
        assert.ok(
          e instanceof ErrorClass && e instanceof kervel.KervelError && e instanceof Error,
          name,
        );
        assert.equal(e.name, ErrorClass.name, name);
        assert.deepEqual([e.status, e.entry], [status, entry], name);
        assert.ok(e.message.includes(text), `${name}: ${e.message}`);
        if (entry !== "SolvEq") {
          assert.ok(e.message.startsWith(`rc=${status}.`), `${name}: ${e.message}`);
          assert.ok(
            e.libraryMessage.includes("C Declare:") && e.libraryMessage.includes(entry),
            name,
          );
        }
        return true;
      },
      name,
    );
  }
});

const PACKAGE_REFUSALS = [
  [
    "an infinite death",
    () =>
      kervel.graduatePoisson(
        D.map((d, i) => (i === 3 ? Infinity : d)),
        E,
      ),
    kervel.NonFiniteInputError,
    "deaths[3] = Infinity",
  ],
  [
    "an infinity in a table",
    () =>
      kervel.graduate2d(
        [
          [1, 2, 3],
          [4, -Infinity, 6],
        ],
        null,
        { h: [1, 1] },
      ),
    kervel.NonFiniteInputError,
    "table[1, 1] = -Infinity",
  ],
  [
    "a NaN factor",
    () => kervel.graduate(V, null, { h: NaN }),
    kervel.NonFiniteInputError,
    "h = NaN",
  ],
  [
    "nothing observed",
    () => kervel.graduate(V.map(() => NaN)),
    kervel.NoObservationError,
    "nothing to graduate",
  ],
  [
    "an unknown criterion",
    () => kervel.graduate(V, null, { h: "remly" }),
    RangeError,
    '"reml", "gcv", "aic", "bic"',
  ],
  [
    "a criterion with a standard table",
    () => kervel.graduate(V, null, { l: 0.5, standard: V, standardWeights: V }),
    RangeError,
    "only for l = 0",
  ],
  [
    "a search range of three bounds",
    () => kervel.graduatePoisson(D, E, { searchRange: [1, 2, 3] }),
    RangeError,
    "searchRange must be [low, high]",
  ],
  [
    "a level of 1",
    () => kervel.graduatePoisson(D, E, { level: 1 }),
    RangeError,
    "strictly between 0 and 1",
  ],
  [
    "a text among the values",
    () => kervel.graduate([1, 2, "3", 4, 5]),
    TypeError,
    "values[2] must be a number",
  ],
  [
    "ragged rows",
    () =>
      kervel.graduate2d([
        [1, 2, 3],
        [4, 5],
      ]),
    RangeError,
    "table[1] has 2 values",
  ],
  [
    "a non-square matrix",
    () =>
      kervel.solve(
        [
          [1, 2, 3],
          [4, 5, 6],
        ],
        [1, 2],
      ),
    RangeError,
    "square",
  ],
];

test("what the package refuses before any call says what is wrong", () => {
  for (const [name, call, ErrorClass, text] of PACKAGE_REFUSALS) {
    assert.throws(
      call,
      (e) => {
        assert.ok(e instanceof ErrorClass, `${name}: ${e}`);
        assert.ok(e.message.includes(text), `${name}: ${e.message}`);
        if (e instanceof kervel.KervelError) assert.equal(e.entry, null, name);
        if (e instanceof kervel.NonFiniteInputError) assert.equal(e.status, 22, name);
        return true;
      },
      name,
    );
  }
});

test("a failed call releases every block it took on the library's heap", () => {
  const lib = kervel._library();
  const probe = () => {
    const at = lib.malloc(64);
    lib.free(at);
    return at;
  };
  const before = [probe(), lib.memory.buffer.byteLength];
  // Each call takes about 500 kB before the library refuses it: 300 of them kept would be 150 MB.
  const many = new Float64Array(10000).fill(1);
  for (let k = 0; k < 300; ++k) {
    assert.throws(
      () => kervel.graduatePoisson(many, many, { order: 0 }),
      kervel.KervelArgumentError,
    );
    assert.throws(() => kervel.graduate(many, many, { h: -1 }), kervel.KervelArgumentError);
  }
  for (const [, call] of LIBRARY_REFUSALS) assert.throws(call);
  assert.deepEqual([probe(), lib.memory.buffer.byteLength], before);
});
