// solve: the dense linear system a x = b (or a^T x = b) by the library's SolvEq, LU
// factorisation with scaled partial pivoting.

import { solverError } from "./errors.js";
import { withHeap } from "./heap.js";
import { asTable, asVector, describe } from "./inputs.js";

// Solves a x = b (a^T x = b with transpose: true) for the square matrix a (an array of rows or
// { rows, columns, data }). b is a vector of n numbers, or an n x k table of k right-hand sides.
// Returns { x, residual }: x a Float64Array (for a table of right-hand sides { rows, columns,
// data }) and the largest absolute residual of the solutions (NaN when some residual is NaN).
// A failure code of the solver is thrown as an error.
export function solve(a, b, options = {}) {
  const { transpose = false } = options;
  if (typeof transpose !== "boolean")
    throw new TypeError(`transpose must be true or false, not ${describe(transpose)}`);
  const m = asTable("a", a);
  if (m.rows !== m.columns)
    throw new RangeError(`a must be a square matrix, got ${m.rows} x ${m.columns}`);
  const n = m.rows;
  const vector =
    b !== null &&
    typeof b === "object" &&
    !("data" in b) &&
    (b.length === 0 || typeof b[0] === "number");
  const rhs = vector ? { rows: b.length, columns: 1, data: asVector("b", b) } : asTable("b", b);
  if (rhs.rows !== n) throw new RangeError(`b has ${rhs.rows} rows but a has ${n}: b needs ${n}`);
  const k = rhs.columns;
  const x = new Float64Array(n * k);
  let worst = 0;
  withHeap("SolvEq", (heap, lib) => {
    const pA = heap.doubles(n * n, m.data);
    const pB = heap.doubles(n);
    const pX = heap.doubles(n);
    const column = new Float64Array(n);
    for (let j = 0; j < k; ++j) {
      for (let i = 0; i < n; ++i) column[i] = rhs.data[i * k + j];
      heap.write(pB, column);
      const result = lib.SolvEq(n, pA, pB, pX, transpose ? 1 : 0);
      if (result < 0) throw solverError(result, transpose);
      const solution = heap.read(pX, n);
      for (let i = 0; i < n; ++i) x[i * k + j] = solution[i];
      // A NaN residual is passed on as the library returned it.
      if (!Number.isNaN(worst) && (Number.isNaN(result) || result > worst)) worst = result;
    }
  });
  return { x: vector ? x : { rows: n, columns: k, data: x }, residual: worst };
}
