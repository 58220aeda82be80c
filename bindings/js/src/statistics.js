// One call of the statistics entry points: KVST1 and KVST2 (the Gaussian model of the
// observations) and KVPO1 and KVPO2 (the Poisson model of deaths and exposures). Each gives the
// graduated values, their standard errors and the exact statistics, at given factors or at the
// factors that minimise a criterion; a nonzero status is thrown with the library's message and
// a hint in the caller's terms.

import { libraryError } from "./errors.js";
import { withHeap } from "./heap.js";
import { asVector, criterionName, pairOf } from "./inputs.js";

const STAT_SIZE = 24;
const KVST_MSG_SIZE = 336;
const BOUND_FLAGS = [
  [1, "h low"],
  [2, "h high"],
  [4, "v low"],
  [8, "v high"],
];

// Returns the search range as a flat array of 2 * dims bounds, or null for the library's
// default range. range: [low, high] in one dimension, [[hlow, hhigh], [vlow, vhigh]] in two.
function flatRange(range, dims) {
  if (range === null || range === undefined) return null;
  const parts =
    dims === 1 ? [asVector("searchRange", range)] : pairOf("searchRange", range, asVector);
  if (!parts.every((p) => p.length === 2)) {
    const form = dims === 1 ? "[low, high]" : "[[hlow, hhigh], [vlow, vhigh]]";
    throw new RangeError(`searchRange must be ${form}`);
  }
  return Float64Array.from(parts.flatMap((p) => Array.from(p)));
}

// Calls KVST1 or KVST2 (family "gaussian") or KVPO1 or KVPO2 ("poisson") on prepared arrays:
// y and wt (observations and weights, or deaths and exposures) Float64Arrays of one shape,
// shape null for a vector or { rows, columns } for a table stored row by row; orders, factors
// and rates hold one value per dimension; crit is a criterion's code (0: at the factors given);
// dispersion (Gaussian only: 0 to estimate it); range as flatRange takes it; ext the extension
// that padded the arrays (for the positions named in a hint). Returns { grad, se, statistics }.
export function statisticsCall(
  family,
  shape,
  orders,
  crit,
  factors,
  rates,
  y,
  wt,
  dispersion,
  range,
  ext,
) {
  const dims = shape === null ? 1 : 2;
  const n = y.length;
  const bounds = flatRange(range, dims);
  const poisson = family === "poisson";
  const entry = (poisson ? "KVPO" : "KVST") + dims;
  return withHeap(entry, (heap, lib) => {
    const pY = heap.doubles(n, y);
    const pW = heap.doubles(n, wt);
    const pGrad = heap.doubles(n);
    const pSe = heap.doubles(n);
    const pDinv = heap.doubles(n);
    const pStat = heap.doubles(STAT_SIZE);
    const pH = heap.doubles(1, [crit === 0 ? factors[0] : 0]);
    const pV = heap.doubles(1, [crit === 0 && dims === 2 ? factors[1] : 0]);
    const pRange = bounds === null ? 0 : heap.doubles(bounds.length, bounds);
    const pMsg = heap.bytes(KVST_MSG_SIZE);
    const arrays = [pRange, pY, pW, pGrad, pSe, pDinv, pStat, pMsg];
    const gaussian = poisson ? [] : [dispersion];
    let status;
    if (dims === 1) {
      status = lib[entry](n, orders[0], crit, pH, rates[0], ...gaussian, ...arrays);
    } else {
      status = lib[entry](
        shape.rows,
        shape.columns,
        orders[0],
        orders[1],
        crit,
        pH,
        pV,
        rates[0],
        rates[1],
        ...gaussian,
        ...arrays,
      );
    }
    if (status !== 0) {
      const hint = statisticsHint(
        status,
        family,
        shape,
        orders,
        crit,
        factors,
        rates,
        dispersion,
        y,
        wt,
        ext,
      );
      throw libraryError(status, entry, heap.readText(pMsg, KVST_MSG_SIZE), hint);
    }
    const stat = heap.read(pStat, STAT_SIZE);
    const h = heap.readOne(pH);
    const v = heap.readOne(pV);
    const flags = stat[14];
    const searchRange =
      crit === 0
        ? []
        : dims === 1
          ? [[stat[17], stat[18]]]
          : [
              [stat[17], stat[18]],
              [stat[19], stat[20]],
            ];
    const statistics = {
      criterion: criterionName(crit),
      reml: stat[0],
      gcv: stat[1],
      aic: stat[2],
      bic: stat[3],
      edf: stat[4],
      fit: stat[5],
      smoothness: stat[6],
      verticalSmoothness: stat[7],
      logDetA: stat[8],
      logDetPenalty: stat[9],
      dispersion: stat[10],
      n: stat[11],
      h: dims === 1 ? h : [h, v],
      atBound: BOUND_FLAGS.filter(([bit]) => (flags & bit) !== 0).map(([, text]) => text),
      evaluations: stat[15],
      iterations: stat[16],
      searchRange,
      diagInverse: heap.read(pDinv, n),
    };
    return { grad: heap.read(pGrad, n), se: heap.read(pSe, n), statistics };
  });
}

// Returns a number as text to 15 significant digits, as a count or a sum is shown.
function amount(x) {
  return Number.isFinite(x) ? String(Number(x.toPrecision(15))) : String(x);
}

// Returns the caller's position of index i of the padded arrays, as text ("3" or "2, 5").
function callerPlace(i, shape, ext) {
  if (shape === null) return `${i - ext[0]}`;
  const r = Math.floor(i / shape.columns) - ext[0][0];
  const c = (i % shape.columns) - ext[1][0];
  return `${r}, ${c}`;
}

// Returns the first input that is infinite or NaN where a number is needed, as "name = value".
function firstNotFinite(family, shape, crit, factors, rates, dispersion, y, wt, ext) {
  const [values, weights] = family === "poisson" ? ["deaths", "exposures"] : ["values", "weights"];
  for (let i = 0; i < wt.length; ++i) {
    if (!Number.isFinite(wt[i])) return `${weights}[${callerPlace(i, shape, ext)}] = ${wt[i]}`;
  }
  for (let i = 0; i < y.length; ++i) {
    if (wt[i] > 0 && !Number.isFinite(y[i]))
      return `${values}[${callerPlace(i, shape, ext)}] = ${y[i]}`;
  }
  const named = [["rate", rates]];
  if (crit === 0) named.unshift(["h", factors]);
  if (family !== "poisson") named.push(["dispersion", [dispersion]]);
  for (const [name, numbers] of named) {
    if (!numbers.every(Number.isFinite)) return `${name} = ${numbers.join(", ")}`;
  }
  return "";
}

// Returns a short explanation of a status of the statistics entry points in the caller's
// terms, or "".
function statisticsHint(
  status,
  family,
  shape,
  orders,
  crit,
  factors,
  rates,
  dispersion,
  y,
  wt,
  ext,
) {
  const weights = family === "poisson" ? "exposures" : "weights";
  const observed = (i) => wt[i] > 0;
  if (status === 19) {
    let m = 0;
    for (let i = 0; i < wt.length; ++i) if (observed(i)) ++m;
    return `${m} positive ${weights}`;
  }
  if (status === 20) return "searchRange must hold 0 < low <= high < inf for each factor";
  if (status === 22)
    return firstNotFinite(family, shape, crit, factors, rates, dispersion, y, wt, ext);
  if (status === 23) {
    if (shape === null) {
      let k = 0;
      for (let i = 0; i < y.length; ++i) if (observed(i) && y[i] > 0) ++k;
      return `deaths at ${k} exposed positions; order ${orders[0]} needs them at ${orders[0]} at least`;
    }
    const [rows, columns] = occupied(shape, (i) => observed(i) && y[i] > 0);
    return (
      `deaths in ${rows} rows and ${columns} columns; orders (${orders[0]}, ${orders[1]}) need ` +
      `them in ${orders[1]} rows and ${orders[0]} columns at least`
    );
  }
  if (status === 24 && shape !== null) {
    return `observations in ${occupied(shape, observed)[0]} rows, fewer than the vertical order ${orders[1]}`;
  }
  if (status === 25 && shape !== null) {
    return `observations in ${occupied(shape, observed)[1]} columns, fewer than the horizontal order ${orders[0]}`;
  }
  if (status === -22) {
    let total = 0;
    for (let i = 0; i < y.length; ++i) if (observed(i) && !Number.isNaN(y[i])) total += y[i];
    return `${amount(total)} deaths in all`;
  }
  if (status === -23) {
    if (crit === 0) {
      return (
        `h = ${factors.slice(0, shape === null ? 1 : 2).join(", ")} lost the system's precision: ` +
        "try factors nearer the weights' scale"
      );
    }
    return "no factor of the searched range keeps the system's precision";
  }
  if (status === -24) {
    return "the fit leaves no residual to estimate the dispersion from: give the dispersion, or a larger factor";
  }
  return "";
}

// Returns [rows, columns]: how many rows and columns of the table hold a position where
// holds(i) is true.
function occupied(shape, holds) {
  const rows = new Set();
  const columns = new Set();
  for (let i = 0; i < shape.rows * shape.columns; ++i) {
    if (holds(i)) {
      rows.add(Math.floor(i / shape.columns));
      columns.add(i % shape.columns);
    }
  }
  return [rows.size, columns.size];
}
