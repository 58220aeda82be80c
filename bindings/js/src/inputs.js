// The arguments of the front ends, read as the library needs them: vectors and tables as
// Float64Arrays, counts as 32-bit integers, smoothing factors finite, criteria by name, and a
// missing observation (a NaN value or weight) given to the library as value 0 with weight 0,
// as the Python and R packages give it. An infinity is refused before any call.

import { NoObservationError, NonFiniteInputError } from "./errors.js";

const INT32_MAX = 2147483647;

// The criteria that choose the smoothing factors, by their codes in the library.
const CRITERIA = new Map([
  ["reml", 1],
  ["gcv", 2],
  ["aic", 3],
  ["bic", 4],
]);

// Returns value (an array or typed array of numbers) as a new Float64Array.
export function asVector(name, value) {
  if (value === null || typeof value !== "object" || typeof value.length !== "number") {
    throw new TypeError(`${name} must be an array of numbers, not ${describe(value)}`);
  }
  if (value instanceof Float64Array) return value.slice();
  const out = new Float64Array(value.length);
  for (let i = 0; i < value.length; ++i) {
    const x = value[i];
    if (typeof x !== "number") {
      throw new TypeError(`${name}[${i}] must be a number, not ${describe(x)}`);
    }
    out[i] = x;
  }
  return out;
}

// Returns value as a table { rows, columns, data }, data a new Float64Array of rows * columns
// values row by row. value is such a table (data any array of numbers) or an array of rows of
// equal length.
export function asTable(name, value) {
  if (value !== null && typeof value === "object" && "data" in value) {
    const rows = int32(`${name}.rows`, value.rows);
    const columns = int32(`${name}.columns`, value.columns);
    if (rows < 0 || columns < 0) {
      throw new RangeError(
        `${name} has ${rows} rows and ${columns} columns: neither may be negative`,
      );
    }
    const data = asVector(`${name}.data`, value.data);
    if (data.length !== rows * columns) {
      throw new RangeError(
        `${name}.data holds ${data.length} values, not rows * columns = ${rows * columns}`,
      );
    }
    return { rows, columns, data };
  }
  if (value === null || typeof value !== "object" || typeof value.length !== "number") {
    throw new TypeError(
      `${name} must be an array of rows or { rows, columns, data }, not ${describe(value)}`,
    );
  }
  const rows = value.length;
  const columns =
    rows > 0 && value[0] !== null && typeof value[0] === "object" ? value[0].length : 0;
  const data = new Float64Array(rows * columns);
  for (let r = 0; r < rows; ++r) {
    const row = asVector(`${name}[${r}]`, value[r]);
    if (row.length !== columns) {
      throw new RangeError(`${name}[${r}] has ${row.length} values but ${name}[0] has ${columns}`);
    }
    data.set(row, r * columns);
  }
  return { rows, columns, data };
}

// Returns a short description of a value for a message.
export function describe(value) {
  if (typeof value === "string") return JSON.stringify(value);
  if (value === null || value === undefined) return String(value);
  if (typeof value === "object")
    return value.constructor ? `a ${value.constructor.name}` : "an object";
  return String(value);
}

// Returns value when it is an integer that fits in 32 bits.
export function int32(name, value) {
  if (typeof value !== "number" || !Number.isInteger(value)) {
    throw new TypeError(`${name} must be an integer, not ${describe(value)}`);
  }
  if (value < -INT32_MAX - 1 || value > INT32_MAX) {
    throw new RangeError(`${name} = ${value} does not fit in a 32-bit integer`);
  }
  return value;
}

// Returns value when it is a number.
export function real(name, value) {
  if (typeof value !== "number")
    throw new TypeError(`${name} must be a number, not ${describe(value)}`);
  return value;
}

// Returns a smoothing factor given as a number: finite (a NaN or an infinity is refused here, as
// the library's statistics refuse it); a factor <= 0 is left to the library to refuse.
export function factor(name, value) {
  const x = real(name, value);
  if (!Number.isFinite(x)) {
    throw new NonFiniteInputError(
      `${name} = ${x}: a smoothing factor must be a finite positive number, or one of ` +
        `${criterionList()} to choose it`,
      22,
    );
  }
  return x;
}

// Returns the criteria's names as text for a message.
function criterionList() {
  return [...CRITERIA.keys()].map((k) => `"${k}"`).join(", ");
}

// Returns the library's code of h when it names a criterion, or 0 when h is not a string.
export function criterionCode(h) {
  if (typeof h !== "string") return 0;
  const code = CRITERIA.get(h.trim().toLowerCase());
  if (code === undefined) {
    throw new RangeError(`h must be a positive number or one of ${criterionList()}, not "${h}"`);
  }
  return code;
}

// Returns the name of a criterion's code ("reml", ...), or null for 0 (factors given).
export function criterionName(code) {
  for (const [name, c] of CRITERIA) if (c === code) return name;
  return null;
}

// Returns the pair [first, second] of value, each read by convert(name, element).
export function pairOf(name, value, convert) {
  if (value === null || typeof value !== "object" || value.length !== 2) {
    throw new TypeError(`${name} must be a pair [horizontal, vertical], not ${describe(value)}`);
  }
  return [convert(`${name}[0]`, value[0]), convert(`${name}[1]`, value[1])];
}

// Returns a count of positions to add: a non-negative integer.
function count(name, value) {
  const n = int32(name, value);
  if (n < 0) throw new RangeError(`${name} must not be negative, got ${n}`);
  return n;
}

// Returns extend as counts: [before, after] in one dimension, [[top, bottom], [left, right]] in
// two (rows before and after, columns before and after).
export function extension(extend, dims) {
  if (dims === 1) return pairOf("extend", extend, count);
  const rows = pairOf("extend", extend, (name, v) => v);
  return [pairOf("extend[0]", rows[0], count), pairOf("extend[1]", rows[1], count)];
}

// Returns true when the extension adds some position.
export function isExtended(ext, dims) {
  return dims === 1 ? ext[0] + ext[1] > 0 : ext[0][0] + ext[0][1] + ext[1][0] + ext[1][1] > 0;
}

// Returns values padded with `fill`: in one dimension ext = [before, after] positions; in two,
// values a row-by-row table of shape [rows, columns], ext = [[top, bottom], [left, right]].
// Returns { data, rows, columns } (rows 1 in one dimension).
export function padded(values, shape, ext, fill) {
  if (shape === null) {
    const data = new Float64Array(ext[0] + values.length + ext[1]).fill(fill);
    data.set(values, ext[0]);
    return { data, rows: 1, columns: data.length };
  }
  const [[top, bottom], [left, right]] = ext;
  const rows = top + shape.rows + bottom;
  const columns = left + shape.columns + right;
  const data = new Float64Array(rows * columns).fill(fill);
  for (let r = 0; r < shape.rows; ++r) {
    data.set(
      values.subarray(r * shape.columns, (r + 1) * shape.columns),
      (top + r) * columns + left,
    );
  }
  return { data, rows, columns };
}

// Returns position i of an array of the given shape (null: a vector) as text: "3" or "2, 5".
export function placeOf(i, shape) {
  return shape === null ? `${i}` : `${Math.floor(i / shape.columns)}, ${i % shape.columns}`;
}

// Prepares observations and their weights (deaths and exposures), both new Float64Arrays of one
// shape, in place: an infinity in either is refused (NonFiniteInputError naming it), a NaN in
// either marks a missing observation, given as value 0 and weight 0 (a negative weight beside a
// NaN value is kept, for the library to report). Throws NoObservationError when the missing
// observations leave no positive weight. names: the arguments' names for the messages.
export function screenObservations(raw, weight, shape, names) {
  for (const [name, array] of [
    [names[0], raw],
    [names[1], weight],
  ]) {
    for (let i = 0; i < array.length; ++i) {
      if (array[i] === Infinity || array[i] === -Infinity) {
        throw new NonFiniteInputError(
          `${name}[${placeOf(i, shape)}] = ${array[i]}: not a finite number; correct it (a NaN ` +
            "value or weight marks a missing observation)",
          22,
        );
      }
    }
  }
  let missing = false;
  let observed = false;
  for (let i = 0; i < raw.length; ++i) {
    if (Number.isNaN(raw[i]) || Number.isNaN(weight[i])) {
      missing = true;
      raw[i] = 0;
      if (!(weight[i] < 0)) weight[i] = 0;
    }
    if (weight[i] > 0) observed = true;
  }
  if (missing && !observed) {
    const what =
      names[0] === "deaths"
        ? "a NaN death or exposure, or exposure 0"
        : "a NaN value or weight, or weight 0";
    throw new NoObservationError(
      `every observation is missing (${what}): there is nothing to graduate`,
    );
  }
}

// Returns weights as a Float64Array: ones of the given length when none are given.
export function weightsOf(weights, length) {
  if (weights === null || weights === undefined) return new Float64Array(length).fill(1);
  return asVector("weights", weights);
}

// Returns a level of limits strictly between 0 and 1.
export function checkedLevel(level) {
  const x = real("level", level);
  if (!(x > 0 && x < 1)) throw new RangeError(`level must lie strictly between 0 and 1, got ${x}`);
  return x;
}
